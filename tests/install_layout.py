#!/usr/bin/env python3
"""cmake --install lays out exactly the program, the screensaver module (a relative link to the
program), its settings, the desktop entries, the manual page and the icon at every size, under
--prefix and in a DESTDIR staging install; each file passes its format's own checker.

usage: install_layout.py CMAKE BUILD_DIR"""

import os
import shutil
import subprocess
import sys
import tempfile

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
EXPECTED = sorted([
    "bin/korvax",
    "libexec/xscreensaver/korvax",
    "share/xscreensaver/config/korvax.xml",
    "share/applications/korvax.desktop",
    "share/applications/screensavers/korvax.desktop",
    "share/man/man6/korvax.6",
] + ["share/icons/hicolor/%dx%d/apps/korvax.png" % (n, n) for n in ICON_SIZES])
# The one thing desktop-file-validate says of the screensaver entry. "Screensaver" is a category
# reserved for the desktops that read it (MATE's screensaver, as OnlyShowIn says); any main category
# beside it would list the module in one of MATE's application menus too, where it would start an
# endless process drawing out of sight on the root window.
SCREENSAVER_HINT = ('hint: value "Screensaver;" for key "Categories" in group "Desktop Entry" does '
                    'not contain a registered main category; application might only show up in '
                    'a "catch-all" section of the application menu')
CHECKERS = ("xmllint", "desktop-file-validate", "man")
# The window and the clips are programs that korvax runs in its place, in libexec/korvax.
COMPANIONS = ("korvax-main", "korvax-window", "korvax-clips")


def files_under(root):
    found = []
    for base, _, names in os.walk(root):
        found.extend(os.path.relpath(os.path.join(base, n), root) for n in names)
    return sorted(found)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def install(cmake, build, prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    p = run([cmake, "--install", build, "--prefix", prefix], env=env)
    if p.returncode != 0:
        raise AssertionError("cmake --install failed: " + p.stderr)


def check_files(root, prefix, companions):
    problems = []
    got = files_under(root)
    expected = sorted(EXPECTED + ["libexec/korvax/" + c for c in companions])
    if got != expected:
        problems.append("installed %s, expected %s" % (got, expected))
        return problems
    if not os.access(os.path.join(root, "bin/korvax"), os.X_OK):
        problems.append("bin/korvax is not executable")
    module = os.path.join(root, "libexec/xscreensaver/korvax")
    if not os.path.islink(module) or os.readlink(module) != "../../bin/korvax" or \
            os.path.realpath(module) != os.path.realpath(os.path.join(root, "bin/korvax")):
        problems.append("the module is no relative link to bin/korvax")
    for name in COMPANIONS:
        if name not in companions:
            continue
        # Run from bin/korvax, as users start them: found where this install put them.
        args = {"korvax-clips": ["--headless", "--frames", "2", "--record",
                                 os.path.join(root, "c.mp4")],
                "korvax-window": ["--frames", "2"],
                "korvax-main": ["--help"]}[name]
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        p = run([os.path.join(root, "bin/korvax")] + args, env=env)
        if "cannot run " + name in p.stderr:
            problems.append("the installed korvax does not find %s: %s" % (name, p.stderr))
        if name == "korvax-clips":
            if p.returncode != 0 or not os.path.isfile(os.path.join(root, "c.mp4")):
                problems.append("the installed korvax writes no clip: %s" % p.stderr)
            else:
                os.remove(os.path.join(root, "c.mp4"))
    p = run([os.path.join(root, "bin/korvax"), "--help"])
    if p.returncode != 0 or "--root" not in p.stdout:
        problems.append("the installed korvax --help does not run")
    p = run(["xmllint", "--noout", os.path.join(root, "share/xscreensaver/config/korvax.xml")])
    if p.returncode != 0 or p.stderr:
        problems.append("xmllint: " + p.stderr)
    xml = open(os.path.join(root, "share/xscreensaver/config/korvax.xml")).read()
    for want in ('<command arg="--root"/>', 'arg-set="--hz display"', 'arg-set="--new-race"',
                 'arg-set="--seed 0"', 'arg="--seed %"', "<_description>"):
        if want not in xml:
            problems.append("korvax.xml lacks " + want)
    for entry, allowed in (("share/applications/korvax.desktop", None),
                           ("share/applications/screensavers/korvax.desktop", SCREENSAVER_HINT)):
        path = os.path.join(root, entry)
        p = run(["desktop-file-validate", path])
        said = [line for line in (p.stdout + p.stderr).splitlines()
                if line != "%s: %s" % (path, allowed)]
        if p.returncode != 0 or said:
            problems.append("desktop-file-validate %s: %s" % (entry, p.stdout + p.stderr))
    saver = open(os.path.join(root, "share/applications/screensavers/korvax.desktop")).read()
    hack = prefix.rstrip("/") + "/libexec/xscreensaver/korvax"
    if "Exec=%s --root\n" % hack not in saver or "TryExec=%s\n" % hack not in saver:
        problems.append("the screensaver entry does not run %s --root:\n%s" % (hack, saver))
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    p = run(["man", "--warnings", "-l", os.path.join(root, "share/man/man6/korvax.6")], env=env)
    if p.returncode != 0 or p.stderr or "XSCREENSAVER_WINDOW" not in p.stdout:
        problems.append("man -l: status %d, %s" % (p.returncode, p.stderr))
    # The page names the files where this install put them, and the program's own version.
    page = open(os.path.join(root, "share/man/man6/korvax.6")).read()
    version = run([os.path.join(root, "bin/korvax"), "--version"]).stdout.split()
    wanted = ["/bin/korvax\n", "/libexec/xscreensaver/korvax\n",
              "/share/xscreensaver/config/korvax.xml\n", "/share/applications/korvax.desktop\n"]
    unnamed = [w for w in wanted if "\n.I " + prefix.rstrip("/") + w not in page]
    if unnamed or "@" in page or len(version) != 2 or '"korvax %s"' % version[1] not in page:
        problems.append("the manual page does not name %s under %s, or has an unfilled @ or no "
                        "version %r" % (unnamed, prefix, version))
    for size in ICON_SIZES:
        with open(os.path.join(root, "share/icons/hicolor/%dx%d/apps/korvax.png" % (size, size)),
                  "rb") as f:
            head = f.read(26)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or head[16:24] != size.to_bytes(4, "big") * 2:
            problems.append("the %d-pixel icon is not a %dx%d PNG" % (size, size, size))
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    cmake, build = sys.argv[1], sys.argv[2]
    missing = [t for t in CHECKERS if shutil.which(t) is None]
    if missing:
        print("install test: missing " + ", ".join(missing), file=sys.stderr)
        return 1 if os.environ.get("CI") == "true" else 77
    companions = [c for c in COMPANIONS if os.path.exists(os.path.join(build, c))]
    expected = sorted(EXPECTED + ["libexec/korvax/" + c for c in companions])
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        install(cmake, build, prefix)
        problems += ["--prefix: " + p for p in check_files(prefix, prefix, companions)]
        stage = os.path.join(tmp, "stage")
        install(cmake, build, "/usr", destdir=stage)
        problems += ["DESTDIR: " + p for p in check_files(os.path.join(stage, "usr"), "/usr", companions)]
        if files_under(stage) != ["usr/" + f for f in expected]:
            problems.append("DESTDIR: files outside the staged /usr: %s" % files_under(stage))
    for p in problems:
        print("install test: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
