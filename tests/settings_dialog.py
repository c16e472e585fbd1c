"""xscreensaver's settings dialog read and worked through its accessibility tree (AT-SPI), as a
screen reader would: the list of modules, the mode, and a module's Settings... dialog with its
choices and the command line they make. Runs with the system's Python (it needs PyGObject and
the Atspi typelib) inside a D-Bus session, as the user whose ~/.xscreensaver the dialog edits.

usage: settings_dialog.py STEPS_JSON
  STEPS_JSON: a list of steps, each one of
    {"do": "state"}                          print the dialog's state as one JSON line
    {"do": "settings"}                       press Settings... and wait for its dialog
    {"do": "choose", "combo": I, "item": J}  choose item J of the settings' choice I
    {"do": "spin", "value": V}               set the settings' number
    {"do": "command", "text": T}             wait until the command line reads T
    {"do": "press", "button": LABEL}         press the settings' button LABEL (Save, Cancel)
    {"do": "written", "path": P, "line": T}  wait until the file P holds the text T
Prints {"failed": "..."} and exits 1 when a step cannot be done."""

import json
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

TIMEOUT = 20


class Failed(Exception):
    pass


def nodes(node, depth=0):
    """Every accessible object under `node`, with its role and name, depth first."""
    try:
        role, name = node.get_role_name(), node.get_name()
    except GLib.Error:
        return
    yield node, role, name
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from nodes(child, depth + 1)


def wait_for(what, find):
    deadline = time.monotonic() + TIMEOUT
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed("timed out waiting for " + what)
        time.sleep(0.05)


def application():
    """The dialog's application, once its list of modules is filled in."""
    def find():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "xscreensaver-settings":
                if any(role == "table cell" for _, role, _ in nodes(app)):
                    return app
        return None
    return wait_for("the settings dialog's list of modules", find)


def settings_dialog(app):
    return next((n for n, role, _ in nodes(app) if role == "dialog"), None)


def command_line(dialog):
    """The text of the settings' Command Line field (on its Advanced page)."""
    for node, role, _ in nodes(dialog):
        if role == "text":
            return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    return None


def standard_page(dialog):
    """The settings' first page, the module's own; the second, Advanced, has the visual and the
    command line."""
    return next(n for n, role, _ in nodes(dialog) if role == "page tab")


def combos(dialog):
    """The module's choices: each its node, its name (the item shown) and its items."""
    found = []
    for node, role, name in nodes(standard_page(dialog)):
        if role == "combo box":
            found.append((node, name, [n for _, r, n in nodes(node) if r == "menu item"]))
    return found


def spin_button(dialog):
    return next((n for n, role, _ in nodes(standard_page(dialog)) if role == "spin button"), None)


def state(app):
    main = next(n for n, role, _ in nodes(app) if role == "frame")
    cells = [(n, name) for n, role, name in nodes(main) if role == "table cell"]
    selected = [name for n, name in cells
                if n.get_state_set().contains(Atspi.StateType.SELECTED)]
    mode = next(name for _, role, name in nodes(main) if role == "combo box")
    out = {"list": [name for _, name in cells], "selected": selected, "mode": mode}
    dialog = settings_dialog(app)
    if dialog is not None:
        spin = spin_button(dialog)
        out["settings"] = {
            "choices": [{"shown": name, "items": items} for _, name, items in combos(dialog)],
            "number": spin and {"value": Atspi.Value.get_current_value(spin),
                                "low": Atspi.Value.get_minimum_value(spin),
                                "high": Atspi.Value.get_maximum_value(spin)},
            "command": command_line(dialog),
        }
    return out


def press(node):
    Atspi.Action.do_action(node, 0)


def step(app, s):
    dialog = settings_dialog(app)
    if s["do"] == "state":
        print(json.dumps(state(app)), flush=True)
    elif s["do"] == "settings":
        press(wait_for("Settings...", lambda: next(
            (n for n, role, name in nodes(app) if role == "push button" and name == "Settings..."),
            None)))
        wait_for("the Settings... dialog", lambda: (lambda d: d and command_line(d))(
            settings_dialog(app)))
    elif s["do"] == "written":
        def written():
            with open(s["path"]) as f:
                return s["line"] in f.read()
        wait_for("%r in %s" % (s["line"], s["path"]), written)
    elif dialog is None:
        raise Failed("no Settings... dialog for %r" % s)
    elif s["do"] == "choose":
        choices = combos(dialog)
        if s["combo"] >= len(choices):
            raise Failed("the settings have %d choices, no choice %d: %r" % (
                len(choices), s["combo"], [name for _, name, _ in choices]))
        node, _, items = choices[s["combo"]]
        Atspi.Selection.select_child(node, s["item"])
        wait_for("the choice %r" % items[s["item"]],
                 lambda: combos(dialog)[s["combo"]][1] == items[s["item"]])
    elif s["do"] == "spin":
        spin = spin_button(dialog)
        Atspi.Value.set_current_value(spin, float(s["value"]))
        wait_for("the number %r" % s["value"],
                 lambda: Atspi.Value.get_current_value(spin) == s["value"])
    elif s["do"] == "command":
        try:
            wait_for("the command line %r" % s["text"], lambda: command_line(dialog) == s["text"])
        except Failed:
            raise Failed("the command line reads %r, not %r" % (command_line(dialog), s["text"]))
    elif s["do"] == "press":
        press(wait_for(s["button"], lambda: next(
            (n for n, role, name in nodes(dialog) if role == "push button" and
             name == s["button"]), None)))
    else:
        raise Failed("no step %r" % s)


def main():
    steps = json.loads(sys.argv[1])
    dialog = subprocess.Popen(["xscreensaver-settings"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        app = application()
        for s in steps:
            step(app, s)
    except Failed as f:
        print(json.dumps({"failed": str(f)}), flush=True)
        return 1
    finally:
        dialog.terminate()
        dialog.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
