#!/usr/bin/env python3
"""Checks the include graph against the layers of ARCHITECTURE.md.

usage: check_layers.py SOURCE_DIR TOOLKIT_SOURCES

TOOLKIT_SOURCES lists the sources of every target that links the text UI toolkit (the
build writes it); those files, their headers and whatever includes the toolkit or
controls/ are UI files. Prints each include that reaches upward, and each host header
included outside platform/, tests and tools, and exits 1 if any.
"""
import os
import re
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


def is_test(path):
    name = os.path.basename(path)
    return "_test" in name or "/fuzz/" in path or "/testing/" in path or "/tests/" in path


def is_tool(path):
    name = os.path.basename(path)
    return path.split("/", 1)[0] in TOOL_FOLDERS or name.endswith("_bench.cpp") or name == "bench.cpp"


def calls_host(path):
    folder = path.split("/", 1)[0]
    return not (folder in ("platform", "tests") or is_test(path) or is_tool(path) or path in HOST_EXEMPT)


def main():
    top, listing = sys.argv[1], sys.argv[2]
    files = tracked(top)
    includes = {}
    files = [f for f in files if os.path.isfile(os.path.join(top, f))]  # a deletion not yet committed
    for f in files:
        with open(os.path.join(top, f), encoding="utf-8", errors="replace") as h:
            includes[f] = INCLUDE.findall(h.read())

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
        folder = f.split("/", 1)[0]
        if folder == "shell":
            return SHELL_RANK
        if folder == "controls" or (folder in LOGIC and f in ui):
            return UI_RANK
        return RANK.get(folder)

    bad = []
    for f in sorted(files):
        folder = f.split("/", 1)[0]
        if calls_host(f):
            for kind, inc in includes[f]:
                if kind == "<" and HOST_HEADER.match(inc):
                    bad.append(f"{f}: includes <{inc}>: host calls belong in platform/")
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
            theirs = rank(inc) if inc in includes else None
            if theirs is None:
                continue
            if theirs > mine:
                bad.append(f"{f}: includes {inc}, a layer above it")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} include(s) reach upward or call the host; see ARCHITECTURE.md", file=sys.stderr)
        return 1
    print(f"{len(files)} files: every include stays in its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
