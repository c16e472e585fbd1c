#!/usr/bin/env python3
"""The README's screensaver steps, followed as written on a fresh home by an unprivileged user
under the real xscreensaver: its ~/.xscreensaver lines and its commands are taken from the README
itself, so that the README cannot say what is not tested. `xscreensaver-command -activate` must
run korvax with the README's arguments and show its title on the screen; the settings dialog must
list it as "KORVAX", selected, in the mode "Only One Screen Saver" (read through the dialog's
accessibility tree). Then the dialog's Settings... for korvax.xml (bind-mounted where the dialog
looks, in a mount namespace of the test's own, so as root only): the pace and race choices, race
number 0 and the display's rate chosen and saved, and -activate running korvax with the options
the dialog wrote.

usage: xscreensaver_setup.py KORVAX README KORVAX_XML"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_window import Failure, check  # noqa: E402
from xhack_window import TITLE, Server  # noqa: E402
from xscreensaver_module import (Saver, reachable_folder, unprivileged,  # noqa: E402
                                 wait_shot)

SKIP = 77
TOOLS = ("Xvfb", "xscreensaver", "xscreensaver-command", "xscreensaver-settings", "import",
         "setpriv", "dbus-run-session")
# The dialog is read with the system's Python, which has PyGObject and the Atspi typelib.
SYSTEM_PYTHON = "/usr/bin/python3"
DIALOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings_dialog.py")
NO_RATE = "korvax: the display does not tell its refresh rate; running at 56.424 Hz"
PACE = ["Pace: the PC-9801's 56.424 Hz", "Pace: the display's rate"]
RACE = ["Race: a new race each time", "Race: number N"]


def readme_steps(path):
    """From the README's section on the screensaver: the ~/.xscreensaver of a fresh account, the
    commands that start xscreensaver and blank the screen, and the line for a programs: list that
    exists already. Each is a block of lines indented by four spaces."""
    with open(path) as f:
        text = f.read()
    at = text.find("\n## As a screensaver\n")
    check(at >= 0, "the README has no section 'As a screensaver'")
    end = text.find("\n## ", at + 1)
    blocks, block = [], []
    for line in text[at:end].splitlines() + [""]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            blocks.append(block)
            block = []
    settings = [b for b in blocks if b[0].startswith("mode:")]
    commands = [b for b in blocks if any("xscreensaver-command -activate" in c for c in b)]
    entries = [b for b in blocks if len(b) == 1 and b[0].endswith(" \\n\\")]
    check(len(settings) == 1 and len(commands) == 1 and len(entries) == 1,
          "the README's screensaver steps are not one settings block, one block of commands and "
          "one programs line: %r" % blocks)
    return "\n".join(settings[0]) + "\n", commands[0], entries[0][0]


def programs_entry(settings):
    """The one entry of a programs: line: `"NAME" command`."""
    lines = [line for line in settings.splitlines() if line.startswith("programs:")]
    check(len(lines) == 1, "no programs: line in %r" % settings)
    return lines[0][len("programs:"):].strip()


def choose(choice, item):
    return {"do": "choose", "combo": choice, "item": item}


def reads(command):
    return {"do": "command", "text": command}


class Steps:
    def __init__(self, korvax, readme, xml, tmp, user, prefix, server):
        self.settings, self.commands, self.entry = readme_steps(readme)
        self.xml, self.tmp, self.user, self.prefix, self.server = xml, tmp, user, prefix, server
        # The README's commands: those ending in & start xscreensaver, the others run to the end.
        started = [c.split("#")[0].strip() for c in self.commands if c.rstrip().endswith("&")]
        check(len(started) == 1 and started[0].startswith("xscreensaver "),
              "the README starts xscreensaver how? %r" % self.commands)
        self.saver = Saver(korvax, server, tmp, user, prefix, self.settings,
                           ["sh", "-c", "exec " + started[0].rstrip("&")])

    def run_commands(self):
        for line in self.commands:
            command = line.split("#")[0].strip()
            if command.endswith("&"):
                continue  # started with the Saver
            self.saver.wait_running()  # as someone waits for the command before to be done
            r = subprocess.run(self.prefix + ["sh", "-c", command], env=self.saver.env,
                               capture_output=True, text=True, timeout=20)
            check(r.returncode == 0, "%r: status %d, %s" % (command, r.returncode, r.stderr))

    def wait_module(self):
        deadline = time.monotonic() + 20
        while True:
            pid, argv = self.saver.module()
            if pid is not None:
                return pid, argv
            check(time.monotonic() < deadline,
                  "-activate ran no korvax: " + self.saver.log_text())
            time.sleep(0.05)

    def deactivate(self):
        r = self.saver.command("-deactivate")
        check(r.returncode == 0, "xscreensaver-command -deactivate: " + r.stderr)
        deadline = time.monotonic() + 10
        while self.saver.module_pid() is not None:
            check(time.monotonic() < deadline, "korvax still runs after -deactivate")
            time.sleep(0.05)

    def dialog(self, steps, xml_folder=None):
        """The settings dialog worked through `steps` (see settings_dialog.py) as the user, in a
        D-Bus session of its own; with `xml_folder`, that folder in place of the dialog's folder
        of settings files. The states it printed."""
        command = self.prefix + ["dbus-run-session", "--", SYSTEM_PYTHON, DIALOG,
                                 json.dumps(steps)]
        if xml_folder:
            command = ["unshare", "--mount", "sh", "-c",
                       'mount --bind "$1" /usr/share/xscreensaver/config && shift && exec "$@"',
                       "sh", xml_folder] + command
        r = subprocess.run(command, env=self.saver.env, capture_output=True, text=True,
                           timeout=60)
        said = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("{")]
        failed = [s["failed"] for s in said if "failed" in s]
        check(r.returncode == 0 and not failed, "the settings dialog: %s %s" % (
            failed or "status %d" % r.returncode, r.stderr[-2000:]))
        return said

    def readme(self):
        check(programs_entry(self.settings) + " \\n\\" == self.entry,
              "the README's programs entry %r and its line for a list %r differ" % (
                  programs_entry(self.settings), self.entry))
        self.saver.wait_running()
        check(self.saver.module_pid() is None, "korvax runs before the screen is blanked")
        self.run_commands()
        _, argv = self.wait_module()
        name, _, command = programs_entry(self.settings).partition('" ')
        check(argv == command.split(), "xscreensaver runs %r, the README says %r" % (argv, command))
        wait_shot("the title on the screen", lambda s: s.letterbox_ink() == 0 and
                  0 < s.bright(*TITLE) < s.size(*TITLE) // 4, 20, self.saver)
        self.deactivate()
        state = self.dialog([{"do": "state"}])[0]
        check("KORVAX" in state["list"] and "Korvax" not in state["list"],
              "the dialog lists %r" % [n for n in state["list"] if n.lower() == "korvax"])
        check(state["selected"] == ["KORVAX"] and state["mode"] == "Only One Screen Saver",
              "the dialog shows %r selected in the mode %r" % (state["selected"], state["mode"]))
        print("the README's steps: -activate ran %r; the dialog lists KORVAX" % argv)

    def settings_dialog(self):
        folder = os.path.join(self.tmp, "config")
        os.mkdir(folder)
        os.chmod(folder, 0o755)
        shutil.copy(self.xml, os.path.join(folder, "korvax.xml"))
        os.chmod(os.path.join(folder, "korvax.xml"), 0o644)
        chosen = "korvax --root --hz display --seed 0"
        said = self.dialog([
            {"do": "settings"}, {"do": "state"},
            # Race number N, N at 0, then 7, then a new race with 7 kept; race 0, the display's.
            choose(1, 1), reads("korvax --root --seed 0"),
            {"do": "spin", "value": 7}, reads("korvax --root --seed 0 --seed 7"),
            choose(1, 0), reads("korvax --root --new-race --seed 7"),
            choose(1, 1), {"do": "spin", "value": 0}, choose(0, 1), reads(chosen),
            {"do": "press", "button": "Save"},
            {"do": "written", "path": self.saver.settings, "line": chosen}], folder)
        settings = said[0]["settings"]
        check([c["items"] for c in settings["choices"]] == [PACE, RACE],
              "the settings offer %r" % settings["choices"])
        check([c["shown"] for c in settings["choices"]] == [PACE[0], RACE[0]] and
              settings["command"] == "korvax --root --new-race",
              "the settings start at %r, %r" % (settings["choices"], settings["command"]))
        number = settings["number"]
        check(number and number["low"] == 0 and number["high"] >= 65535 and number["value"] == 0,
              "the race number: %r" % number)
        r = self.saver.command("-activate")
        check(r.returncode == 0, "xscreensaver-command -activate: " + r.stderr)
        _, argv = self.wait_module()
        check(argv == chosen.split(), "after the dialog xscreensaver runs %r" % argv)
        deadline = time.monotonic() + 10
        while NO_RATE not in self.saver.log_text():
            check(time.monotonic() < deadline, "korvax --hz display on Xvfb did not say "
                  "that it keeps 56.424 Hz: " + self.saver.log_text())
            time.sleep(0.05)
        self.deactivate()
        print("the settings dialog wrote %r; -activate ran it" % chosen)


def test(korvax, readme, xml, with_xml):
    user, prefix = unprivileged()
    tmp = reachable_folder(prefix)
    server = steps = None
    try:
        server = Server("1024x768")
        steps = Steps(korvax, readme, xml, tmp, user, prefix, server)
        steps.readme()
        if with_xml:
            steps.settings_dialog()
    finally:
        if steps:
            steps.saver.close()
        if server:
            server.close()
        shutil.rmtree(tmp, ignore_errors=True)


def missing_tools():
    missing = [t for t in TOOLS if shutil.which(t) is None]
    atspi = "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"
    if not os.path.exists(SYSTEM_PYTHON) or subprocess.run(
            [SYSTEM_PYTHON, "-c", atspi], capture_output=True).returncode != 0:
        missing.append("python3-gi with gir1.2-atspi-2.0")
    return missing


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    ci = os.environ.get("CI") == "true"
    missing = missing_tools()
    if missing:
        print("xscreensaver set-up test: missing " + ", ".join(missing),
              file=sys.stderr if ci else sys.stdout)
        return 1 if ci else SKIP
    # The dialog reads its settings files from one folder of the system's: a folder of the
    # test's own goes over it in a mount namespace, which takes root.
    with_xml = os.getuid() == 0 and subprocess.run(["unshare", "--mount", "true"]).returncode == 0
    if not with_xml:
        print("xscreensaver set-up test: the settings dialog's korvax.xml needs root and a mount "
              "namespace; not tried", file=sys.stderr if ci else sys.stdout)
        if ci:
            return 1
    try:
        test(os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3], with_xml)
    except Failure as f:
        print("xscreensaver set-up test: " + str(f), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
