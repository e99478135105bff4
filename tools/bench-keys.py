#!/usr/bin/env python3
"""Keys and idle of the text interface in tmux:
  key to screen   milliseconds from send-keys to a changed screen, median and worst of
                  20 keys (Down and Up in the main menu), beside the same for cat's echo
  idle wake-ups   voluntary context switches of the idle program over 10 seconds
Usage: tools/bench-keys.py [build/dist/setup]"""
import os, shutil, statistics, subprocess, sys, tempfile, time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
setup = sys.argv[1] if len(sys.argv) > 1 else os.path.join(top, "build/dist/setup")
# Run as root, setup refuses directories others can change, /tmp among them.
if os.geteuid() == 0:
    os.makedirs("/var/cache/varek-setup-bench", exist_ok=True)
    work = tempfile.mkdtemp(prefix="keys.", dir="/var/cache/varek-setup-bench")
else:
    work = tempfile.mkdtemp(prefix="bench_keys.")
sock = os.path.join(work, "sock")
tmux = ["tmux", "-S", sock, "-f", "/dev/null"]


def t(*args):
    return subprocess.run(tmux + list(args), capture_output=True, text=True).stdout


def screen():
    return t("capture-pane", "-p", "-e", "-t", "b")


def wait_for(text, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if text in screen():
            return True
        time.sleep(0.02)
    return False


def key_times(keys, count=20):
    """Milliseconds from each key to the first changed screen."""
    out = []
    for i in range(count):
        before = screen()
        start = time.monotonic()
        t("send-keys", "-t", "b", keys[i % len(keys)])
        while screen() == before and time.monotonic() - start < 2:
            pass
        out.append((time.monotonic() - start) * 1000)
        time.sleep(0.15)  # let the screen settle before the next key
    return out


def pid_of_pane():
    pane = int(t("display", "-p", "-t", "b", "#{pane_pid}").strip())
    kids = subprocess.run(["pgrep", "-P", str(pane)], capture_output=True, text=True).stdout.split()
    return int(kids[0]) if kids else pane


def switches(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


try:
    prog = os.path.join(work, "prog")
    os.mkdir(prog)
    dist = os.path.dirname(setup)
    for name in os.listdir(dist):
        if name.endswith((".arh", ".fnt", ".ini")) or name.startswith("message."):
            shutil.copy(os.path.join(dist, name), prog)
    with open(os.path.join(prog, "setup.ini"), "a") as f:
        f.write("TimesOpened = 5\n")
    disk = os.path.join(work, "disk.img")
    with open(disk, "wb") as f:
        f.truncate(64 << 20)

    t("new-session", "-d", "-s", "b", "-x", "80", "-y", "25", "-e", "LANG=C.UTF-8",
      f"{setup} --dir {prog} --disk {disk}; sleep 30")
    if not wait_for("Varek Setup 3"):
        sys.exit("setup did not show its main menu")
    time.sleep(0.5)
    s = key_times(["Down", "Up"])
    pid = pid_of_pane()
    time.sleep(1)
    before = switches(pid)
    time.sleep(10)
    idle = switches(pid) - before
    t("kill-server")

    t("new-session", "-d", "-s", "b", "-x", "80", "-y", "25", "cat")
    time.sleep(0.5)
    c = key_times(["x"])
    t("kill-server")

    print(f"key to screen, setup: median {statistics.median(s):.1f} ms, worst {max(s):.1f} ms (20 keys)")
    print(f"key to screen, cat:   median {statistics.median(c):.1f} ms, worst {max(c):.1f} ms (20 keys)")
    print(f"idle wake-ups of setup over 10 s: {idle}")
finally:
    subprocess.run(tmux + ["kill-server"], capture_output=True)
    shutil.rmtree(work, ignore_errors=True)
