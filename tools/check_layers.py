#!/usr/bin/env python3
"""Checks the sources, the link graph and the object files against ARCHITECTURE.md.

usage: check_layers.py SOURCE_DIR TOOLKIT_SOURCES [LINK_GRAPH]
       check_layers.py SOURCE_DIR --state BUILD_DIR

TOOLKIT_SOURCES lists the sources of every target that links the text UI toolkit (the
build writes it); those files, their headers and whatever includes the toolkit or
controls/ are UI files. The first form prints each include that reaches upward, each
host header included outside platform/, tests and tools, each use of the command-line
layer from a UI file, each edge into or out of the folders beside the layers that
ARCHITECTURE.md does not declare, and each print from the logic; with LINK_GRAPH (the
build writes it: cmake/link_graph.cmake) also each link that reaches upward, each UI
library that links the command-line layer and each host library linked outside
platform/. The second form reads the object files of the build and prints every mutable
variable at namespace scope or function-local static outside platform/ and the lists of
ARCHITECTURE.md; it exits 77 (skipped) when there are no objects to read.
Both exit 1 if anything is found, and name each entry of ARCHITECTURE.md's lists that
no longer applies.
"""
import os
import re
import shutil
import subprocess
import sys

# Lower rank = lower layer. A file may include files of its own rank and below.
LOGIC = {"archive": 3, "docs": 4, "install": 5, "partitions": 6}
RANK = {"platform": 0, "config": 1, "disk": 2, **LOGIC}
UI_RANK = 7
SHELL_RANK = 8
BESIDE = {"boot", "launcher", "data", "tools", "tests"}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# Headers of the host's system calls: only platform/ (and tests and tools) include them.
HOST_HEADER = re.compile(r"^(unistd|fcntl|dirent|iconv|signal|termios|sys/[a-z]+|linux/[a-z]+|poll|pthread|spawn|pwd|grp)\.h$")
TOOL_FOLDERS = {"tools", "data"}
# Files that may include host headers all the same, and why.
HOST_EXEMPT = {
    "archive/test_util.h": "scratch directories for the archive tests",
    "config/env_fuzzer.cpp": "a fuzz target, beside the module it drives",
}
# The command-line layer: option tables, the parser, the JSON writer, and each command.
CLI_SOURCES = {"config/cli.cpp", "config/json.cpp"}
CLI_HEADER = re.compile(r"^(config/cli\.h|config/json\.h|[a-z]+/[a-z0-9_]*_command\.h)$")
# A subcommand prints its output; the logic below it does not.
COMMAND_FILE = re.compile(r"(_command|_cli)\.(cpp|h)$")
PRINT_FOLDERS = {"disk", *LOGIC}
PRINT = re.compile(r"(?<![\w:])(?:std::|::)?(?:printf|vprintf|puts|putchar|perror|dprintf|vdprintf)\s*\(|"
                   r"\b(?:stdout|stderr)\b|\bstd::(?:w?cout|w?cerr|w?clog)\b|\bcli::report\s*\(")
# Comments, string and character literals: what a print check must not read.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# Libraries that are not the host's: the toolkit (UI targets) and the test frameworks.
TOOLKIT = "final"
TEST_LIBRARY = re.compile(r"^(GTest::|benchmark::|Threads::|gtest|gmock|benchmark)")
# Folders whose objects are not the program's state: the virtual PC, the 16-bit
# launcher (a program of its own), tests and tools.
STATE_FREE = {"platform", "launcher", "tests", "tools"}
# What the compiler and the C++ library put in writable sections.
NOT_STATE = re.compile(r"^(DW\.ref\.|guard variable for |std::__ioinit$|__asan|___asan|__sancov|__odr_asan|__llvm|\.)")
SKIPPED = 77


def tracked(top):
    # A release tarball or a machine without git: every source file under the top.
    try:
        out = subprocess.run(["git", "-C", top, "ls-files"], capture_output=True, text=True)
        if out.returncode == 0 and out.stdout:
            return [f for f in out.stdout.split("\n") if SOURCE.search(f)]
    except OSError:
        pass
    files = []
    for root, dirs, names in os.walk(top):
        dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
        files += [os.path.relpath(os.path.join(root, n), top) for n in names if SOURCE.search(n)]
    return files


def folder_of(path):
    return path.split("/", 1)[0]


def is_test(path):
    name = os.path.basename(path)
    return "_test" in name or "/fuzz/" in path or "/testing/" in path or "/tests/" in path


def is_tool(path):
    name = os.path.basename(path)
    return folder_of(path) in TOOL_FOLDERS or name.endswith("_bench.cpp") or name == "bench.cpp"


def calls_host(path):
    return not (folder_of(path) in ("platform", "tests") or is_test(path) or is_tool(path) or path in HOST_EXEMPT)


# ARCHITECTURE.md: the folders beside the layers, what stays process-wide, what is pending.

def ticked(text):
    return re.findall(r"`([^`]+)`", text)


def folders(cell):
    return {t.rstrip("/") for t in ticked(cell)}


def sections(text):
    out, name = {}, None
    for line in text.splitlines():
        if line.startswith("## "):
            name = line[3:].strip()
            out[name] = []
        elif name:
            out[name].append(line)
    return out


class Architecture:
    def __init__(self, top):
        path = os.path.join(top, "ARCHITECTURE.md")
        text = open(path, encoding="utf-8").read() if os.path.isfile(path) else ""
        parts = sections(text)
        # folder -> (the folders that may use it, the folders it may use)
        self.beside = {}
        for line in parts.get("Beside the layers", []):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) == 3 and cells[0].startswith("`"):
                (name,) = folders(cells[0])
                self.beside[name] = (folders(cells[1]), folders(cells[2]) | {name})
        # [(kind, subject, names)] where kind is kept, state, prints or link.
        self.entries = []
        for title, kinds in (("What stays process-wide", ("kept",)), ("Pending", ("state", "prints", "link"))):
            for line in parts.get(title, []):
                m = re.match(r"^- (?:(state|prints|link) )?(.*)$", line)
                if not m:
                    continue
                kind = m.group(1) or kinds[0]
                if kind not in kinds:
                    continue
                head = m.group(2).split(" — ", 1)[0]
                if kind == "link":
                    names = ticked(head)
                    if len(names) == 2:
                        self.entries.append(("link", names[0], names[1]))
                    continue
                subject, _, rest = head.partition(":")
                files = ticked(subject)
                if len(files) != 1:
                    continue
                self.entries.append((kind, files[0], tuple(ticked(rest))))

    def of(self, kind):
        return [e for e in self.entries if e[0] == kind]


def strip_code(text):
    return NOT_CODE.sub(lambda m: "\n" * m.group(0).count("\n") + " ", text)


def check_sources(top, listing, arch):
    files = tracked(top)
    includes, texts = {}, {}
    files = [f for f in files if os.path.isfile(os.path.join(top, f))]  # a deletion not yet committed
    for f in files:
        with open(os.path.join(top, f), encoding="utf-8", errors="replace") as h:
            texts[f] = h.read()
            includes[f] = INCLUDE.findall(texts[f])

    ui = set()
    with open(listing) as h:
        for line in h:
            p = os.path.relpath(line.strip(), top) if os.path.isabs(line.strip()) else line.strip()
            if p:
                ui.add(p)
    # A header is UI when its source is, or when it pulls in the toolkit or a UI header.
    changed = True
    while changed:
        changed = False
        for f in files:
            if f in ui:
                continue
            stem = os.path.splitext(f)[0]
            pulls = any(k == "<" and inc.startswith("final/") or
                        k == '"' and (inc.startswith("controls/") or inc in ui)
                        for k, inc in includes[f])
            paired = f.endswith(".h") and any(stem + ext in ui for ext in (".cpp", ".cc", ".c"))
            if f.endswith(".h") and (pulls or paired):
                ui.add(f)
                changed = True

    def rank(f):
        folder = folder_of(f)
        if folder == "shell":
            return SHELL_RANK
        if folder == "controls" or (folder in LOGIC and f in ui):
            return UI_RANK
        return RANK.get(folder)

    def beside_edge(f, inc):
        """The fault of an include that enters or leaves a folder beside the layers."""
        mine, theirs = folder_of(f), folder_of(inc)
        if mine in ("tests", "tools") or mine == theirs:
            return None
        if theirs in arch.beside and theirs not in ("tests", "tools"):
            users = arch.beside[theirs][0]
            if mine not in users:
                return f"{f}: includes {inc}: ARCHITECTURE.md does not let {mine}/ use {theirs}/"
        if mine in arch.beside:
            uses = arch.beside[mine][1]
            if (theirs in RANK or theirs in ("shell", "controls") or theirs in arch.beside) and theirs not in uses \
                    and not (theirs == "tests" and is_test(f)):
                return f"{f}: includes {inc}: ARCHITECTURE.md does not let {mine}/ use {theirs}/"
        return None

    bad = []
    pending_prints = {e[1] for e in arch.of("prints")}
    for f in sorted(files):
        folder = folder_of(f)
        if calls_host(f):
            for kind, inc in includes[f]:
                if kind == "<" and HOST_HEADER.match(inc):
                    bad.append(f"{f}: includes <{inc}>: host calls belong in platform/")
        for kind, inc in includes[f]:
            if kind == '"' and not is_test(f):
                fault = beside_edge(f, inc)
                if fault:
                    bad.append(fault)
        if folder in PRINT_FOLDERS and rank(f) != UI_RANK and not (is_test(f) or is_tool(f) or COMMAND_FILE.search(f)):
            code = strip_code(texts[f])
            hit = PRINT.search(code)
            if hit and f not in pending_prints:
                line = code.count("\n", 0, hit.start()) + 1
                bad.append(f"{f}:{line}: prints ({hit.group(0).strip()}): the logic tells its UserPort")
            elif not hit and f in pending_prints:
                bad.append(f"{f}: prints no more: take it off the pending list of ARCHITECTURE.md")
        if folder in BESIDE:
            for kind, inc in includes[f]:
                if kind == '"' and inc.startswith("shell/") and folder != "tests":
                    bad.append(f"{f}: includes {inc}: nothing includes shell/")
            continue
        mine = rank(f)
        if mine is None:
            continue
        for kind, inc in includes[f]:
            if kind == "<":
                if inc.startswith("final/") and mine < UI_RANK:
                    bad.append(f"{f}: includes <{inc}>: the toolkit is for UI files")
                continue
            if inc.split("/", 1)[0] == "tests" and is_test(f):
                continue
            if mine == UI_RANK and CLI_HEADER.match(inc):
                bad.append(f"{f}: includes {inc}: the command-line layer is for shell/ and the subcommands")
            theirs = rank(inc) if inc in includes else None
            if theirs is None:
                continue
            if theirs > mine:
                bad.append(f"{f}: includes {inc}, a layer above it")
    return len(files), bad


# The link graph.

class Target:
    def __init__(self, line):
        cells = line.rstrip("\n").split("\t")
        cells += [""] * (8 - len(cells))
        self.name, self.type, self.kind, self.sdir, self.bdir = cells[:5]
        split = lambda c: [x for x in c.split("|") if x]
        self.sources = split(cells[5])
        self.links = [unwrap(x) for x in split(cells[6])]
        self.ilinks = [unwrap(x) for x in split(cells[7])]
        self.folder = folder_of(self.sdir) if self.sdir else ""


def unwrap(lib):
    """(name, whether it is handed on for linking only)"""
    m = re.match(r"^\$<LINK_ONLY:(.*)>$", lib)
    return (m.group(1), True) if m else (lib, False)


def read_graph(path):
    with open(path) as h:
        return {t.name: t for t in (Target(l) for l in h if l.strip())}


def check_links(graph, arch):
    bad = []
    pending = {(e[1], e[2]) for e in arch.of("link")}
    used_pending = set()

    def linked(t):
        # What linking `t` brings in: its own links, then what each hands on.
        return [n for n, _ in t.links]

    toolkit = {}

    def links_toolkit(name, seen=()):
        if name in toolkit:
            return toolkit[name]
        t = graph.get(name)
        toolkit[name] = False
        result = t is not None and any(n == TOOLKIT or (n in graph and n not in seen and links_toolkit(n, seen + (name,)))
                                       for n, _ in t.links + t.ilinks)
        toolkit[name] = result
        return result

    def product(t):
        return t.kind != "test" and t.folder not in ("tests", "tools")

    def rank(t):
        if t.folder == "shell":
            return SHELL_RANK
        if t.folder == "controls" or (t.folder in LOGIC and links_toolkit(t.name)):
            return UI_RANK
        return RANK.get(t.folder)

    cli = {n for n, t in graph.items() if CLI_SOURCES & set(t.sources)}
    for t in sorted(graph.values(), key=lambda t: t.name):
        if not product(t):
            continue
        mine = rank(t)
        for name, _ in t.links:
            dep = graph.get(name)
            if dep is None:
                host = name != TOOLKIT and not TEST_LIBRARY.match(name) and not name.startswith("-W")
                if host and t.folder != "platform" and t.folder in RANK.keys() | {"shell", "controls"}:
                    bad.append(f"{t.name}: links {name}: host libraries only through platform/")
                continue
            theirs = rank(dep)
            if mine is not None and theirs is not None and theirs > mine:
                bad.append(f"{t.name}: links {name}, a layer above it")
            if dep.folder in arch.beside and dep.folder != t.folder and t.folder not in arch.beside[dep.folder][0]:
                bad.append(f"{t.name}: links {name}: ARCHITECTURE.md does not let {t.folder}/ use {dep.folder}/")
            if t.folder in arch.beside and dep.folder != t.folder and dep.folder not in arch.beside[t.folder][1]:
                bad.append(f"{t.name}: links {name}: ARCHITECTURE.md does not let {t.folder}/ use {dep.folder}/")
        if t.folder == "platform":
            for name, only in t.ilinks:
                if name not in graph and not only and name != TOOLKIT:
                    bad.append(f"{t.name}: hands {name} on to whoever links it: link it PRIVATE")
        # A UI library never brings the command-line layer into what links it.
        if mine == UI_RANK and t.folder != "shell":
            path, seen = [t.name], set()

            def reach(name, path):
                if name in seen:
                    return None
                seen.add(name)
                for n, _ in graph[name].links if name == t.name else graph[name].ilinks:
                    if n not in graph:
                        continue
                    if (name, n) in pending:
                        used_pending.add((name, n))
                        continue
                    if n in cli:
                        return path + [n]
                    found = reach(n, path + [n])
                    if found:
                        return found
                return None

            found = reach(t.name, path)
            if found:
                bad.append(f"{t.name}: links the command-line layer ({' -> '.join(found)}): "
                           "it is for shell/ and the subcommands")
    for a, b in sorted(pending):
        if a not in graph or b not in [n for n, _ in graph[a].links]:
            bad.append(f"{a} no longer links {b}: take it off the pending list of ARCHITECTURE.md")
    return bad


# The object files.

def demangled_tail(name):
    return name.replace("(anonymous namespace)::", "")


def allowed(name, names):
    plain = demangled_tail(name)
    return [n for n in names if plain == n or plain.endswith("::" + n)]


def object_files(top, build, graph):
    """[(source, object)] of every target whose objects are the program's."""
    out = []
    for t in graph.values():
        if t.kind == "test" or t.folder in STATE_FREE or not t.folder:
            continue
        base = os.path.join(build, t.bdir, "CMakeFiles", t.name + ".dir")
        for root, _, names in os.walk(base):
            for n in names:
                if not n.endswith(".o"):
                    continue
                obj = os.path.join(root, n)
                rel = os.path.relpath(obj, base)[:-2].replace("__", "..")
                src = os.path.normpath(os.path.join(t.sdir, rel))
                # An object left from a source the target no longer has is not the program's.
                if src in t.sources and os.path.isfile(os.path.join(top, src)) and folder_of(src) not in STATE_FREE:
                    out.append((src, obj))
    return sorted(set(out))


def mutable_symbols(nm, objects):
    """{source: [(name, section)]}: the objects in writable data of each file."""
    found = {}
    by_object = {o: s for s, o in objects}
    batch = 64
    items = list(by_object)
    for i in range(0, len(items), batch):
        chunk = items[i:i + batch]
        r = subprocess.run([nm, "--format=sysv", "--defined-only", "-C", *chunk], capture_output=True, text=True)
        current = chunk[0] if len(chunk) == 1 else None
        for line in r.stdout.splitlines():
            m = re.match(r"^Symbols from (.*):$", line)
            if m:
                current = m.group(1)
                continue
            cells = line.split("|")
            if len(cells) < 7 or current not in by_object:
                continue
            name, kind, section = "|".join(cells[:-6]).strip(), cells[-4].strip(), cells[-1].strip()
            if kind not in ("OBJECT", "TLS") or NOT_STATE.match(name):
                continue
            if not re.match(r"^\.(data|bss|tdata|tbss)(\.|$)", section) or section.startswith(".data.rel.ro"):
                continue
            found.setdefault(by_object[current], []).append((name, section))
    return found


def check_state(top, build, arch):
    graph_file = os.path.join(build, "link_graph.txt")
    if not os.path.isfile(graph_file):
        return None, f"no {graph_file}: configure the build first"
    nm = shutil.which("nm")
    if not nm:
        return None, "nm is not installed (binutils)"
    objects = object_files(top, build, read_graph(graph_file))
    if not objects:
        return None, f"no object files under {build}: build the libraries first"
    found = mutable_symbols(nm, objects)
    scanned = {s for s, _ in objects}
    lists = {}
    for kind, f, names in arch.of("kept") + arch.of("state"):
        lists.setdefault(f, set()).update(names)
    bad, used = [], set()
    for src in sorted(found):
        for name, section in sorted(set(found[src])):
            hits = allowed(name, lists.get(src, ()))
            if hits:
                used.update((src, h) for h in hits)
                continue
            bad.append(f"{src}: {demangled_tail(name)} ({section}) is process-wide and writable (a constant built "
                       "at start-up is too): pass it, make it constexpr, or list it in ARCHITECTURE.md")
    for f in sorted(lists):
        if f not in scanned:
            continue
        for n in sorted(lists[f]):
            if (f, n) not in used:
                bad.append(f"{f}: ARCHITECTURE.md lists {n}, which is no longer there: take it off")
    return bad, f"{len(scanned)} files' objects"


def main(argv):
    top = argv[1]
    arch = Architecture(top)
    if len(argv) >= 4 and argv[2] == "--state":
        bad, what = check_state(top, argv[3], arch)
        if bad is None:
            print(f"skipped: {what}")
            return SKIPPED
        for line in bad:
            print(line)
        if bad:
            print(f"{len(bad)} fault(s) against the list of process-wide state; see ARCHITECTURE.md", file=sys.stderr)
            return 1
        print(f"{what}: no mutable state beyond what ARCHITECTURE.md lists")
        return 0
    count, bad = check_sources(top, argv[2], arch)
    if len(argv) >= 4:
        bad += check_links(read_graph(argv[3]), arch)
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} fault(s) against the layers; see ARCHITECTURE.md", file=sys.stderr)
        return 1
    print(f"{count} files: every include, link and print stays in its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
