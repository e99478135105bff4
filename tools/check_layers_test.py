#!/usr/bin/env python3
"""The layer check flags what reaches upward and passes what does not, on a small tree."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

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
}


def main():
    with tempfile.TemporaryDirectory() as top:
        for name, (text, _) in CASES.items():
            os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(top, name), "w") as h:
                h.write(text)
        listing = os.path.join(top, "toolkit_sources.txt")
        with open(listing, "w") as h:
            for ui in ("install/dialog.cpp", "install/dialog_test.cpp"):
                h.write(os.path.join(top, ui) + "\n")
        with open(os.path.join(top, "install/dialog.cpp"), "w") as h:
            h.write('#include "install/dialog.h"\n')
        check = [sys.executable, os.path.join(HERE, "check_layers.py"), top, listing]
        r = subprocess.run(check, capture_output=True, text=True)
        failures = []
        # Without git on the path (a minimal machine) the check reads the tree all the same.
        with tempfile.TemporaryDirectory() as empty:
            bare = subprocess.run(check, capture_output=True, text=True, env={**os.environ, "PATH": empty})
        if (bare.returncode, bare.stdout) != (r.returncode, r.stdout):
            failures.append(f"without git: status {bare.returncode}\n{bare.stdout}{bare.stderr}")
        for name, (_, flag) in CASES.items():
            hit = [l for l in r.stdout.splitlines() if l.startswith(name + ":")]
            if flag and not any(l.startswith(flag) for l in hit):
                failures.append(f"not flagged: {flag}")
            if not flag and hit:
                failures.append(f"flagged wrongly: {hit}")
        if r.returncode != 1:
            failures.append(f"exit status {r.returncode}, expected 1")
        for f in failures:
            print(f)
        if failures:
            print(r.stdout)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
