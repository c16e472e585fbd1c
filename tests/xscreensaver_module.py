#!/usr/bin/env python3
"""korvax as a module of the real xscreensaver on a private Xvfb. xscreensaver runs as an
unprivileged user (it will not run modules as root) with korvax alone on its programs list;
`xscreensaver-command -activate` must bring up the race on the screen, read from outside with
`import -window root`, and `-deactivate` must end korvax with status 0 within 200 ms of the
SIGTERM xscreensaver sends it, as strace sees the signal and the exit, its --stats line said.

usage: xscreensaver_module.py KORVAX"""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import Failure, check, rgb_words  # noqa: E402
from xhack_window import (CAR_COLUMNS, RIGHT_OF_CARS, STATS_LINE, TITLE, Server,  # noqa: E402
                          Shot)

SKIP = 77
TOOLS = ("Xvfb", "xscreensaver", "xscreensaver-command", "import", "strace", "setpriv")

SETTINGS = """timeout:\t0:30:00
cycle:\t\t0
lock:\t\tFalse
lockTimeout:\t0:00:00
fade:\t\tFalse
unfade:\t\tFalse
splash:\t\tFalse
dpmsEnabled:\tFalse
mode:\t\tone
selected:\t0
programs:\t\\
\t\tkorvax --root --hz 400 --seed 5 --stats \\n\\

"""


def screenshot(server):
    """The root window as the X server shows it, from outside: a PPM from ImageMagick."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=server.env,
                          capture_output=True, timeout=20).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    check(m, "import gave no picture of the root window")
    w, h = int(m.group(1)), int(m.group(2))
    return Shot(w, h, rgb_words(data[m.end():m.end() + 3 * w * h]))


def unprivileged():
    """The user xscreensaver runs as, and the command prefix that runs a program as that user:
    nobody when the test runs as root (xscreensaver will not run modules as root)."""
    if os.getuid() != 0:
        return pwd.getpwuid(os.getuid()), []
    user = pwd.getpwnam("nobody")
    return user, ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                  "--clear-groups"]


def reachable_folder(prefix):
    """A new folder (mode 0755) that the user `prefix` runs as can reach: in TMPDIR where that
    user may enter it, else in the next place that user can. A private TMPDIR (mode 0700, as
    pam_tmpdir makes it for every user) is closed to anyone else."""
    for parent in dict.fromkeys((tempfile.gettempdir(), "/tmp", "/var/tmp", "/dev/shm")):
        try:
            folder = tempfile.mkdtemp(prefix="korvax-xscreensaver-", dir=parent)
        except OSError:
            continue
        os.chmod(folder, 0o755)
        if subprocess.run(prefix + ["test", "-x", folder]).returncode == 0:
            return folder
        shutil.rmtree(folder)
    raise Failure("no folder for the module that user %r can reach" % prefix)


class Saver:
    """xscreensaver as `user` (through `prefix`) on `server`, in a home of the user's own under
    `tmp` whose ~/.xscreensaver is `settings`, with the module `korvax` (and the korvax-main it
    runs) in bin/ under `tmp` and that folder first on PATH. `start` is the command that starts
    it; its output goes to a log."""

    def __init__(self, korvax, server, tmp, user, prefix, settings,
                 start=("xscreensaver", "-no-splash", "-verbose")):
        self.server = server
        self.prefix = prefix
        # The module and the home in a folder that user can reach, whatever the build tree's
        # permissions. korvax runs korvax-main in its place, which keeps korvax's argv[0].
        folder = os.path.join(tmp, "bin")
        os.mkdir(folder)
        self.korvax = os.path.join(folder, "korvax")
        self.programs = [os.path.join(folder, name) for name in ("korvax", "korvax-main")]
        for path in self.programs:
            shutil.copy(os.path.join(os.path.dirname(korvax), os.path.basename(path)), path)
            os.chmod(path, 0o755)
        self.home = os.path.join(tmp, "home")
        os.mkdir(self.home)
        self.settings = os.path.join(self.home, ".xscreensaver")
        with open(self.settings, "w") as f:
            f.write(settings)
        for path in (self.home, self.settings):
            os.chown(path, user.pw_uid, user.pw_gid)
        self.env = {"HOME": self.home, "DISPLAY": server.display, "LANG": "C.UTF-8",
                    "PATH": os.path.dirname(self.korvax) + ":/usr/bin:/bin"}
        self.log_path = os.path.join(tmp, "xscreensaver.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(self.prefix + list(start), env=self.env, stdout=self.log,
                                     stderr=subprocess.STDOUT)

    def command(self, *args):
        return subprocess.run(self.prefix + ["xscreensaver-command"] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=20)

    def wait_running(self):
        deadline = time.monotonic() + 20
        while self.command("-version").returncode != 0:
            check(self.proc.poll() is None, "xscreensaver ended: " + self.log_text())
            check(time.monotonic() < deadline, "xscreensaver did not come up: " + self.log_text())
            time.sleep(0.1)

    def module(self):
        """The running korvax module's pid and arguments, or (None, None)."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if os.readlink("/proc/%s/exe" % pid) not in self.programs:
                    continue
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    return int(pid), [a.decode() for a in f.read().split(b"\0")[:-1]]
            except OSError:
                continue
        return None, None

    def module_pid(self):
        return self.module()[0]

    def log_text(self):
        self.log.flush()
        with open(self.log_path) as f:
            return f.read()[-3000:]

    def close(self):
        """Ends xscreensaver, and a module it left running."""
        pid = self.module_pid()
        if self.proc.poll() is None:
            self.command("-exit")
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        if pid:
            try:
                os.kill(pid, 9)
            except OSError:
                pass


def wait_shot(what, condition, timeout, saver):
    deadline = time.monotonic() + timeout
    while True:
        shot = screenshot(saver.server)
        if condition(shot):
            return shot
        check(saver.module_pid() is not None, "korvax is gone while waiting for " + what +
              ": " + saver.log_text())
        check(time.monotonic() < deadline, "timed out waiting for " + what)
        time.sleep(0.05)


def test(korvax):
    user, prefix = unprivileged()
    tmp = reachable_folder(prefix)
    server = saver = tracer = None
    try:
        server = Server("1024x768")
        saver = Saver(korvax, server, tmp, user, prefix, SETTINGS)
        saver.wait_running()
        check(saver.module_pid() is None, "korvax runs before the screensaver is activated")
        r = saver.command("-activate")
        check(r.returncode == 0, "xscreensaver-command -activate: " + r.stderr)

        # The title, then cars in the car columns, on the screen as a whole.
        def title(s):
            return s.letterbox_ink() == 0 and 0 < s.bright(*TITLE) < s.size(*TITLE) // 4
        wait_shot("the title on the screen", title, 20, saver)
        race = wait_shot("cars in the car columns on the screen",
                         lambda s: s.ink(*RIGHT_OF_CARS) == 0 and s.ink(*CAR_COLUMNS) >= 20, 30,
                         saver)
        check(race.letterbox_ink() == 0, "ink around the picture")
        pid = saver.module_pid()
        check(pid is not None, "no korvax process while the race shows")

        # Watch the module's signals and its end from outside, then deactivate.
        trace = os.path.join(tmp, "strace.txt")
        tracer = subprocess.Popen(["strace", "-ttt", "-e", "trace=none", "-o", trace, "-p",
                                   str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        attached = tracer.stderr.readline().decode(errors="replace")
        check("attached" in attached, "strace could not watch korvax: " + attached)
        r = saver.command("-deactivate")
        check(r.returncode == 0, "xscreensaver-command -deactivate: " + r.stderr)
        try:
            tracer.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("korvax did not end within 10 s of -deactivate")
        with open(trace) as f:
            lines = f.read().splitlines()
        sigterm = [float(line.split()[0]) for line in lines if "--- SIGTERM" in line]
        exited = [line for line in lines if "+++" in line]
        check(sigterm, "korvax got no SIGTERM: %r" % lines)
        check(exited and "exited with 0" in exited[-1],
              "korvax did not exit with status 0: %r" % lines)
        took = float(exited[-1].split()[0]) - sigterm[0]
        check(took <= 0.2, "korvax took %.0f ms after the SIGTERM" % (took * 1000))
        # Its --stats line, on the stderr it has from xscreensaver.
        stats = [line for line in saver.log_text().splitlines() if "korvax: stats:" in line]
        check(len(stats) == 1 and STATS_LINE.fullmatch(stats[0] + "\n"),
              "after xscreensaver's SIGTERM korvax --stats said %r" % stats)
        print("korvax ended %.1f ms after xscreensaver's SIGTERM, status 0" % (took * 1000))
    finally:
        if tracer and tracer.poll() is None:
            tracer.kill()
            tracer.wait()
        if saver:
            saver.close()
        if server:
            server.close()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        if os.environ.get("CI") == "true":
            print("xscreensaver test: missing " + ", ".join(missing), file=sys.stderr)
            return 1
        print("xscreensaver test skipped: missing " + ", ".join(missing))
        return SKIP
    try:
        test(os.path.abspath(sys.argv[1]))
    except Failure as f:
        print("xscreensaver test: " + str(f), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
