#!/usr/bin/env python3
"""The layer check flags what breaks the layers and passes what does not, on small trees:
includes and prints in sources, links in a link graph, variables in object files."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")

ARCHITECTURE = """# Architecture

## Beside the layers

| Folder | Used by | Uses |
|---|---|---|
| `boot/` | `install/`, `shell/` | nothing |
| `data/` | nothing | `platform/`, `disk/` |

## What stays process-wide

- `docs/listed.cpp`: `listedOne`, `gone` — kept on purpose

## Pending

- prints `install/old.cpp` — to the port
- prints `install/quiet.cpp` — printed once
- link `install_core` → `config_cli` — for now
- link `install_ops` → `config_cli` — no longer there
- state `config/later.cpp`: `later` — to the session
"""

# file -> (its text, the flag the check must raise for it, or None)
CASES = {
    "platform/vpc.h": ('#include "config/text.h"\n', "platform/vpc.h: includes config/text.h"),
    "config/text.h": ('#include "platform/vpc.h"\n', None),
    "install/logic.cpp": ('#include "install/dialog.h"\n#include "archive/a.h"\n',
                          "install/logic.cpp: includes install/dialog.h"),
    "install/dialog.h": ('#include "controls/tv.h"\n#include "partitions/p.h"\n', None),
    "install/dialog_test.cpp": ('#include "install/dialog.h"\n#include "tests/support/s.h"\n', None),
    "archive/a.h": ('#include "install/state.h"\n', "archive/a.h: includes install/state.h"),
    "install/state.h": ("\n", None),
    "partitions/p.h": ('#include "install/state.h"\n', None),
    "partitions/p.cpp": ('#include "partitions/p.h"\n#include <final/final.h>\n',
                         "partitions/p.cpp: includes <final/final.h>"),
    "controls/tv.h": ('#include "shell/app.h"\n', "controls/tv.h: includes shell/app.h"),
    "shell/app.h": ('#include "controls/tv.h"\n', None),
    "tests/support/s.h": ('#include "shell/app.h"\n', None),
    "launcher/l.cpp": ('#include "shell/app.h"\n', "launcher/l.cpp: includes shell/app.h"),
    # Host headers: only platform/, tests and tools include them.
    "partitions/journal.cpp": ("#include <stdio.h>\n#include <unistd.h>\n",
                               "partitions/journal.cpp: includes <unistd.h>: host calls belong in platform/"),
    "shell/term.h": ("#include <sys/stat.h>\n", "shell/term.h: includes <sys/stat.h>: host calls"),
    "platform/files.cpp": ("#include <fcntl.h>\n#include <sys/file.h>\n", None),
    "partitions/journal_test.cpp": ("#include <unistd.h>\n", None),
    "config/fuzz/f.cpp": ("#include <unistd.h>\n", None),
    "tests/support/t.cpp": ("#include <dirent.h>\n", None),
    "tools/gen.cpp": ("#include <unistd.h>\n", None),
    "archive/bench.cpp": ("#include <unistd.h>\n", None),
    "disk/io_bench.cpp": ("#include <sys/mman.h>\n", None),
    # The command-line layer is not for UI files; the commands and shell/ use it.
    "controls/drive_select.cpp": ('#include "disk/disks_command.h"\n',
                                  "controls/drive_select.cpp: includes disk/disks_command.h: the command-line"),
    "install/track_dialog.cpp": ('#include "install/dialog.h"\n#include "config/cli.h"\n',
                                 "install/track_dialog.cpp: includes config/cli.h: the command-line"),
    "disk/disks_command.h": ('#include "config/cli.h"\n', None),
    "shell/commands.cpp": ('#include "disk/disks_command.h"\n#include "config/json.h"\n', None),
    # The folders beside the layers: only the declared edges.
    "install/patch.cpp": ('#include "boot/bootcode.h"\n', None),
    "disk/writer.cpp": ('#include "boot/bootcode.h"\n', "disk/writer.cpp: includes boot/bootcode.h: ARCHITECTURE.md"),
    "disk/writer_test.cpp": ('#include "boot/bootcode.h"\n', None),
    "tests/boot/q.cpp": ('#include "boot/bootcode.h"\n', None),
    "boot/bootcode.h": ('#include "boot/standard_mbr.hpp"\n', None),
    "boot/fat.h": ('#include "config/text.h"\n', "boot/fat.h: includes config/text.h: ARCHITECTURE.md"),
    "data/fontgen.cpp": ('#include "platform/bytes.h"\n#include "install/state.h"\n',
                         "data/fontgen.cpp: includes install/state.h: ARCHITECTURE.md"),
    "config/data_user.cpp": ('#include "data/table.h"\n', "config/data_user.cpp: includes data/table.h: ARCHITECTURE.md"),
    # Prints: the logic and disk/ tell the port; the subcommands print their output.
    "install/install.cpp": ('#include <cstdio>\nvoid f() {\n  std::fprintf(stderr, "x");\n}\n',
                            "install/install.cpp:3: prints"),
    "install/backup.cpp": ('void f() { cli::report("slot %d", 1); }\n', "install/backup.cpp:1: prints"),
    "disk/disks.cpp": ('#include <iostream>\nvoid f() { std::cerr << 1; }\n', "disk/disks.cpp:2: prints"),
    "docs/viewer_text.cpp": ('void f() { puts("x"); }\n', "docs/viewer_text.cpp:1: prints"),
    "install/words.cpp": ('// printf("x") writes to stderr\nconst char* k = "puts(stdout)";\n'
                          'int g(char* b) { return snprintf(b, 2, "%d", 1); }\n/* std::cout */\n', None),
    "install/status_command.cpp": ('void f() { printf("disk 0\\n"); }\n', None),
    "archive/arh_cli.cpp": ('void f() { std::printf("index\\n"); }\n', None),
    "config/cli.cpp": ('void f() { fprintf(stderr, "x"); }\n', None),
    "install/old.cpp": ('void f() { fputs("x", stderr); }\n', None),
    "install/quiet.cpp": ("void f() {}\n", "install/quiet.cpp: prints no more"),
    "install/dialog.cpp": ('#include "install/dialog.h"\nvoid f() { fputs("x", stderr); }\n', None),
}


def write(top, name, text):
    os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
    with open(os.path.join(top, name), "w") as h:
        h.write(text)


def flags(out, cases):
    """Each case the output does not flag as it should."""
    failures = []
    for name, flag in cases.items():
        hit = [l for l in out.splitlines() if l.startswith(name + ":") or l.startswith(name + " ")]
        if flag and not any(l.startswith(flag) for l in hit):
            failures.append(f"not flagged: {flag}")
        if not flag and hit:
            failures.append(f"flagged wrongly: {hit}")
    return failures


# name, folder, kind, sources, links, interface links (what it hands on)
GRAPH = [
    ("config_cli", "config", "", "config/cli.cpp", "config_text", "config_text"),
    ("config_text", "config", "", "config/catalog.cpp", "", ""),
    ("disk_cmd", "disk", "", "disk/disks_command.cpp", "disk|config_cli", "disk|config_cli"),
    ("disk", "disk", "", "disk/disks.cpp", "platform", "platform"),
    ("disk_up", "disk", "", "disk/up.cpp", "install_core", "install_core"),
    ("disk_boot", "disk", "", "disk/writer.cpp", "bootcode", "bootcode"),
    ("install_core", "install", "", "install/track_backup.cpp", "disk|config_cli", "disk|config_cli"),
    ("install_ops", "install", "", "install/install.cpp", "install_core|bootcode", "install_core|bootcode"),
    ("install_blkid", "install", "", "install/probe.cpp", "disk|PkgConfig::BLKID", "disk|PkgConfig::BLKID"),
    ("install_ui", "install", "", "install/track_dialog.cpp", "install_ops|controls", "install_ops|controls"),
    ("controls", "controls", "", "controls/tv.cpp", "disk_cmd|final", "disk_cmd|final"),
    ("docs_ui", "docs", "", "docs/viewer.cpp", "controls_clean", "controls_clean"),
    ("controls_clean", "controls", "", "controls/combo.cpp", "disk|final", "disk|final"),
    ("platform", "platform", "", "platform/disk_signature.cpp", "PkgConfig::BLKID", "$<LINK_ONLY:PkgConfig::BLKID>"),
    ("platform_leaky", "platform", "", "platform/leak.cpp", "PkgConfig::BLKID", "PkgConfig::BLKID"),
    ("bootcode", "boot", "", "boot/bootcode.cpp", "", ""),
    ("fontgen", "data", "", "data/fontgen.cpp", "install_core", ""),
    ("shell_app", "shell", "", "shell/app.cpp", "controls|disk_cmd", ""),
    ("controls_test", "controls", "test", "controls/combo_test.cpp", "controls|disk_cmd|PkgConfig::BLKID|GTest::gtest", ""),
]
LINK_FLAGS = {
    "controls": "controls: links the command-line layer (controls -> disk_cmd -> config_cli)",
    "install_ui": "install_ui: links the command-line layer (install_ui -> controls -> disk_cmd -> config_cli)",
    "docs_ui": None,
    "controls_clean": None,
    "install_blkid": "install_blkid: links PkgConfig::BLKID: host libraries only through platform/",
    "platform": None,
    "platform_leaky": "platform_leaky: hands PkgConfig::BLKID on to whoever links it",
    "disk_up": "disk_up: links install_core, a layer above it",
    "disk_boot": "disk_boot: links bootcode: ARCHITECTURE.md does not let disk/ use boot/",
    "install_ops": "install_ops no longer links config_cli",
    "install_core": None,
    "fontgen": "fontgen: links install_core: ARCHITECTURE.md does not let data/ use install/",
    "shell_app": None,
    "controls_test": None,
}


def graph_text(rows, bdir=None):
    lines = []
    for name, folder, kind, srcs, links, ilinks in rows:
        lines.append("\t".join([name, "STATIC_LIBRARY", kind, folder, bdir or folder, srcs, links, ilinks]))
    return "\n".join(lines) + "\n"


def check_sources_and_links(failures):
    with tempfile.TemporaryDirectory() as top:
        write(top, "ARCHITECTURE.md", ARCHITECTURE)
        for name, (text, _) in CASES.items():
            write(top, name, text)
        listing = os.path.join(top, "toolkit_sources.txt")
        write(top, "toolkit_sources.txt", "".join(os.path.join(top, ui) + "\n" for ui in
                                                  ("install/dialog.cpp", "install/dialog_test.cpp",
                                                   "install/track_dialog.cpp")))
        write(top, "install/dialog.cpp", '#include "install/dialog.h"\nvoid f() { fputs("x", stderr); }\n')
        check = [sys.executable, CHECK, top, listing]
        r = subprocess.run(check, capture_output=True, text=True)
        # Without git on the path (a minimal machine) the check reads the tree all the same.
        with tempfile.TemporaryDirectory() as empty:
            bare = subprocess.run(check, capture_output=True, text=True, env={**os.environ, "PATH": empty})
        if (bare.returncode, bare.stdout) != (r.returncode, r.stdout):
            failures.append(f"without git: status {bare.returncode}\n{bare.stdout}{bare.stderr}")
        found = flags(r.stdout, {n: f for n, (_, f) in CASES.items()})
        if r.returncode != 1:
            found.append(f"sources: exit status {r.returncode}, expected 1")
        if found:
            failures += found + [r.stdout]

        write(top, "link_graph.txt", graph_text(GRAPH))
        r = subprocess.run(check + [os.path.join(top, "link_graph.txt")], capture_output=True, text=True)
        found = flags(r.stdout, LINK_FLAGS)
        if found:
            failures += found + [r.stdout]

        # A tree that keeps every rule passes.
        clean = [row if row[0] != "shell_app" else row[:4] + ("controls_clean|disk_cmd", "")
                 for row in GRAPH if LINK_FLAGS.get(row[0]) is None]
        with tempfile.TemporaryDirectory() as tidy:
            write(tidy, "ARCHITECTURE.md", ARCHITECTURE.replace("- link `install_ops` → `config_cli` — no longer there\n", "")
                  .replace("- prints `install/quiet.cpp` — printed once\n", "").replace("- prints `install/old.cpp` — to the port\n", ""))
            write(tidy, "platform/vpc.h", "\n")
            write(tidy, "toolkit_sources.txt", "")
            write(tidy, "link_graph.txt", graph_text(clean))
            r = subprocess.run([sys.executable, CHECK, tidy, os.path.join(tidy, "toolkit_sources.txt"),
                                os.path.join(tidy, "link_graph.txt")], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append(f"a clean tree: status {r.returncode}\n{r.stdout}{r.stderr}")


# Sources compiled into objects for the state check: (target, kind, file, text)
OBJECTS = [
    ("config_text", "", "config/state.cpp",
     "#include <iostream>\n#include <string>\n"
     "int counter;\n"
     "namespace { std::string name; }\n"
     "namespace cli { const char* programName = \"setup\"; }\n"
     "extern const int kTable[2] = {1, 2};\n"
     "extern const char* const kNames[1] = {\"a\"};\n"
     "constexpr int kLimit = 3;\n"
     "int use() { static int calls; static const int fixed = kLimit; return ++calls + counter + fixed + int(name.size()); }\n"
     "thread_local int perThread;\n"
     "int touch() { return perThread++; }\n"),
    ("config_text", "", "config/later.cpp", "int later;\nint more;\n"),
    ("platform", "", "platform/vpc.cpp", "int machine;\n"),
    ("docs_core", "", "docs/listed.cpp", "namespace docs { namespace { int listedOne; } int get() { return listedOne++; } }\n"),
    ("docs_test", "test", "docs/listed_test.cpp", "int seen;\n"),
    # An object of a source that has left the target since it was built.
    ("docs_core", "", "docs/moved.cpp", "int before;\n"),
]
# Sources built into objects but no longer in their target.
LEFT = {"docs/moved.cpp"}
STATE_FLAGS = {
    "config/state.cpp: counter": True,
    "config/state.cpp: name": True,
    "config/state.cpp: cli::programName": True,
    "config/state.cpp: use()::calls": True,
    "config/state.cpp: perThread": True,
    "config/state.cpp: kTable": False,
    "config/state.cpp: kNames": False,
    "config/state.cpp: use()::fixed": False,
    "config/state.cpp: std::__ioinit": False,
    "config/later.cpp: later": False,
    "config/later.cpp: more": True,
    "platform/vpc.cpp": False,
    "docs/listed.cpp: docs::listedOne": False,
    "docs/listed.cpp: ARCHITECTURE.md lists gone": True,
    "docs/listed_test.cpp": False,
    "docs/moved.cpp": False,
}


def check_objects(failures):
    cxx = shutil.which("c++") or shutil.which("g++")
    if not cxx or not shutil.which("nm"):
        print("the object check is not tested: no C++ compiler or nm")
        return
    with tempfile.TemporaryDirectory() as top:
        write(top, "ARCHITECTURE.md", ARCHITECTURE)
        build = os.path.join(top, "build")
        os.makedirs(build)
        # Before the build: skipped, with the reason.
        r = subprocess.run([sys.executable, CHECK, top, "--state", build], capture_output=True, text=True)
        if r.returncode != 77 or "skipped" not in r.stdout:
            failures.append(f"no link graph: status {r.returncode}, expected 77\n{r.stdout}")
        rows = {}
        for target, kind, name, _ in OBJECTS:
            row = rows.setdefault(target, (target, name.split("/")[0], kind, [], "", ""))
            if name not in LEFT:
                row[3].append(name)
        write(build, "link_graph.txt", graph_text([(n, f, k, "|".join(s), l, i) for n, f, k, s, l, i in rows.values()]))
        r = subprocess.run([sys.executable, CHECK, top, "--state", build], capture_output=True, text=True)
        if r.returncode != 77 or "skipped" not in r.stdout:
            failures.append(f"objects not built: status {r.returncode}, expected 77\n{r.stdout}")
        for target, kind, name, text in OBJECTS:
            write(top, name, text)
            obj = os.path.join(build, name.split("/")[0], "CMakeFiles", target + ".dir", os.path.basename(name) + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            c = subprocess.run([cxx, "-std=c++20", "-O2", "-c", os.path.join(top, name), "-o", obj],
                               capture_output=True, text=True)
            if c.returncode != 0:
                failures.append(f"cannot compile {name}: {c.stderr}")
                return
        r = subprocess.run([sys.executable, CHECK, top, "--state", build], capture_output=True, text=True)
        if r.returncode != 1:
            failures.append(f"objects: exit status {r.returncode}, expected 1")
        lines = r.stdout.splitlines()
        for prefix, flagged in STATE_FLAGS.items():
            hit = [l for l in lines if l.startswith(prefix) and not (l[len(prefix):][:1].isalnum() or
                                                                    l[len(prefix):][:1] in "_(")]
            if flagged and not hit:
                failures.append(f"not flagged: {prefix}")
            if not flagged and hit:
                failures.append(f"flagged wrongly: {hit}")
        if any(f.startswith(("not flagged", "flagged wrongly")) for f in failures):
            failures.append(r.stdout)


def main():
    failures = []
    check_sources_and_links(failures)
    check_objects(failures)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
