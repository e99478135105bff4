#!/usr/bin/env python3
"""Keys and idle of the text interface in tmux:
  key to screen   milliseconds from send-keys to a changed screen, median and worst of
                  20 keys (Down and Up in the main menu), beside the same for cat's echo;
                  each look at the screen is a tmux client of its own (about 2 ms)
  key to output   the same keys typed on the terminal of an attached tmux client, 70 to
                  200 ms after the last key's answer, while a control client is told of
                  the pane's output as tmux reads it: milliseconds to the first output
                  and to the last one before the next key
  idle wake-ups   voluntary context switches of the idle program over 10 seconds
Usage: tools/bench-keys.py [build/dist/setup]"""
import fcntl, os, pty, select, shutil, statistics, struct, subprocess, sys, tempfile, termios, threading, time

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


class Control:
    """A tmux control client on session b: commands in, notifications out."""

    def __init__(self):
        self.proc = subprocess.Popen(tmux + ["-C", "attach", "-t", "b"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.fd = self.proc.stdout.fileno()
        self.buf = b""
        self.lines(0.3)

    def lines(self, seconds):
        """The lines that came within `seconds`, each with the time it was read."""
        out, end = [], time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return out
            data = os.read(self.fd, 65536)
            if not data:
                return out
            self.buf += data
            now = time.monotonic()
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                out.append((now, line))

    def send(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class Typist:
    """An attached tmux client on a terminal of its own (80 x 26: its status line and the pane), whose keyboard this is."""

    def __init__(self):
        pid, self.fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm-256color"
            os.execvp("tmux", tmux + ["attach", "-t", "b"])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 0, 0))
        self.pid = pid
        threading.Thread(target=self.drain, daemon=True).start()
        time.sleep(0.5)

    def drain(self):  # what tmux draws for this client is not looked at
        try:
            while os.read(self.fd, 65536):
                pass
        except OSError:
            pass

    def type(self, data):
        os.write(self.fd, data)

    def close(self):
        t("detach-client", "-s", "b")
        os.waitpid(self.pid, 0)
        os.close(self.fd)


# Down and Up as the client's terminal sends them.
KEYS = {"Down": b"\x1bOB", "Up": b"\x1bOA", "x": b"x"}


def output_times(keys, count=20):
    """Milliseconds from each key to the pane's first output and to its last one before
    the next key. The pauses between the first output and the next key take turns through
    a user's typing pace: a program whose answer depends on the pace shows it here."""
    typist = Typist()
    c = Control()
    c.lines(0.5)
    first, last = [], []
    for i in range(count):
        start = time.monotonic()
        typist.type(KEYS[keys[i % len(keys)]])
        seen = []
        while not seen and time.monotonic() - start < 2:
            seen = [when for when, line in c.lines(0.05) if line.startswith(b"%output ")]
        if not seen:
            continue
        pause = (0.07, 0.1, 0.115, 0.15, 0.2)[i % 5]
        seen += [when for when, line in c.lines(pause) if line.startswith(b"%output ")]
        first.append((seen[0] - start) * 1000)
        last.append((seen[-1] - start) * 1000)
    c.close()
    typist.close()
    return first, last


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
    s_first, s_last = output_times(["Down", "Up"])
    pid = pid_of_pane()
    time.sleep(1)
    before = switches(pid)
    time.sleep(10)
    idle = switches(pid) - before
    t("kill-server")

    # A server of its own: the last one may still be going away.
    sock = os.path.join(work, "sock-cat")
    tmux[2] = sock
    t("new-session", "-d", "-s", "b", "-x", "80", "-y", "25", "cat")
    time.sleep(0.5)
    c = key_times(["x"])
    c_first, c_last = output_times(["x"])
    t("kill-server")

    print(f"key to screen, setup: median {statistics.median(s):.1f} ms, worst {max(s):.1f} ms (20 keys)")
    print(f"key to screen, cat:   median {statistics.median(c):.1f} ms, worst {max(c):.1f} ms (20 keys)")
    for name, first, last in (("setup", s_first, s_last), ("cat:  ", c_first, c_last)):
        print(f"key to output, {name}: median {statistics.median(first):.1f} ms, worst {max(first):.1f} ms,"
              f" done after {statistics.median(last):.1f} ms (typed, {len(first)} keys)")
    print(f"idle wake-ups of setup over 10 s: {idle}")
finally:
    subprocess.run(tmux + ["kill-server"], capture_output=True)
    shutil.rmtree(work, ignore_errors=True)
