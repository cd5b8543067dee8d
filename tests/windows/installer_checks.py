#!/usr/bin/env python3
"""The Windows installer under Wine, against the portable folder packed from the same
install rules.

    installer_checks.py SETUP_EXE PACKAGE_DIR

SETUP_EXE is build/windows/Vocarra-<version>-windows-x64-setup.exe, PACKAGE_DIR the
unpacked folder of the same build (build/windows/Vocarra). On the X display of
scripts/with-rigs.sh, in a fresh Wine prefix in a temporary folder (removed after):

  1. the installer asks for no administrator rights (its manifest: asInvoker);
  2. "setup.exe /S" installs into %LOCALAPPDATA%\\Programs\\Vocarra exactly the files of
     the portable folder and the uninstaller, a Start-menu shortcut, and the current
     user's "Apps & features" entry (name, version, publisher, icon, size, uninstaller);
  3. the installed Vocarra.exe starts to its agreement window ("Before you start");
  4. "Uninstall.exe /S" removes the program, the shortcut and the entry, keeps the data
     folder as it was, and keeps a "Start when I log in" value that starts another copy;
  5. installed again, with the value starting this copy: the uninstaller removes it too,
     and what is left of Vocarra in the prefix is the data folder alone.

Every wait has its own time-out and says what it waited for. Exit status 77 (skipped)
without an X display or Wine.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from rig import Failure, check, run_checks, skip, wait_for  # noqa: E402
from wine_checks import (WINDOW_SECONDS, Wine, read_bytes, start_program, stop,  # noqa: E402
                         visible)

UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vocarra"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
# The uninstaller copies itself to %TEMP% and returns at once; the copy does the work.
UNINSTALL_SECONDS = 60


def files_under(folder):
    out = set()
    for root, _, names in os.walk(folder):
        for n in names:
            out.add(os.path.relpath(os.path.join(root, n), folder).replace(os.sep, "/"))
    return out


def registry_values(wine, key):
    """The values of `key` as {name: text}, or None when the key is not there."""
    r = wine.run(["reg", "query", key], "reg query %s" % key)
    if r.returncode != 0:
        return None
    values = {}
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*?)\s*$", line)
        if m:
            values[m.group(1)] = m.group(3)
    return values


def set_run_value(wine, command):
    r = wine.run(["reg", "add", RUN_KEY, "/v", "Vocarra", "/t", "REG_SZ", "/d", command, "/f"],
                 "reg add of the Run value")
    check(r.returncode == 0, "the Run value is written (%r)" % r.stderr[-300:])


class Installed:
    """Where the installer puts things for the prefix's user."""

    def __init__(self, wine):
        profile = os.path.join(wine.prefix, "drive_c", "users", wine.name)
        self.folder = os.path.join(profile, "AppData", "Local", "Programs", "Vocarra")
        self.windows_folder = "C:\\users\\%s\\AppData\\Local\\Programs\\Vocarra" % wine.name
        self.shortcut = os.path.join(wine.appdata, "Microsoft", "Windows", "Start Menu",
                                     "Programs", "Vocarra.lnk")
        self.data = os.path.join(wine.appdata, "Vocarra")


def install(wine, setup, where, package, version):
    r = wine.run([setup, "/S"], "the silent install")
    check(r.returncode == 0, "setup.exe /S ends with status 0 (%s: %r)"
          % (r.returncode, r.stderr[-500:]))
    check(os.path.isfile(os.path.join(where.folder, "Vocarra.exe")),
          "Vocarra.exe is installed in %%LOCALAPPDATA%%\\Programs\\Vocarra (%s)" % where.folder)
    installed = files_under(where.folder)
    portable = files_under(package)
    check(installed == portable | {"Uninstall.exe"},
          "the installed files are the portable folder's and the uninstaller (only installed: "
          "%s; missing: %s)" % (sorted(installed - portable), sorted(portable - installed)))
    check(os.path.isfile(where.shortcut), "the Start-menu shortcut is there (%s)" % where.shortcut)

    entry = registry_values(wine, UNINSTALL_KEY)
    check(entry is not None, "the \"Apps & features\" entry is under HKCU (%s)" % UNINSTALL_KEY)
    exe = where.windows_folder + "\\Vocarra.exe"
    expected = {
        "DisplayName": "Vocarra",
        "DisplayVersion": version,
        "Publisher": "The Vocarra team",
        "DisplayIcon": exe + ",0",
        "InstallLocation": where.windows_folder,
        "UninstallString": '"%s\\Uninstall.exe"' % where.windows_folder,
        "QuietUninstallString": '"%s\\Uninstall.exe" /S' % where.windows_folder,
    }
    wrong = {k: (entry.get(k), v) for k, v in expected.items()
             if (entry.get(k) or "").lower() != v.lower()}
    check(not wrong, "the entry names the program, its version, publisher, icon and "
          "uninstaller (wrong: %s)" % wrong)
    size_kib = sum(os.path.getsize(os.path.join(where.folder, f)) for f in installed) / 1024
    said = int(entry.get("EstimatedSize", "0"), 0)
    check(abs(said - size_kib) <= 0.02 * size_kib + 8,
          "the entry's size is the installed size (%d KiB said, %.0f KiB there)"
          % (said, size_kib))


def start_to_agreement(wine, where, work):
    proc, out = start_program(wine, where.folder, work, "installed-vocarra.txt")
    try:
        def agreement():
            if proc.poll() is not None:
                raise Failure("the installed Vocarra.exe ended (status %s) before its "
                              "agreement window: %s" % (proc.returncode,
                                                        read_bytes(out.name)[-1500:]))
            return visible("Before you start")
        wait_for(agreement, WINDOW_SECONDS,
                 "the installed Vocarra.exe's \"Before you start\" window", step=0.3)
        log = os.path.join(where.data, "vocarra.log")
        wait_for(lambda: b"starting ---" in read_bytes(log), 30,
                 "the installed program's start line in %APPDATA%\\Vocarra\\vocarra.log")
    finally:
        stop(proc)
        out.close()
    print("ok: the installed Vocarra.exe shows \"Before you start\" and writes its log",
          flush=True)


def uninstall(wine, where):
    data_before = {f: read_bytes(os.path.join(where.data, f)) for f in files_under(where.data)}
    r = wine.run([where.folder + "/Uninstall.exe", "/S"], "the silent uninstall")
    check(r.returncode == 0, "Uninstall.exe /S ends with status 0 (%s)" % r.returncode)
    wait_for(lambda: not os.path.exists(where.folder), UNINSTALL_SECONDS,
             "the uninstaller to remove %s" % where.folder, step=0.3)
    check(not os.path.exists(where.shortcut), "the Start-menu shortcut is removed")
    check(registry_values(wine, UNINSTALL_KEY) is None, "the \"Apps & features\" entry is removed")
    data_after = {f: read_bytes(os.path.join(where.data, f)) for f in files_under(where.data)}
    check(data_before and data_after == data_before,
          "the data folder is kept as it was (%d files)" % len(data_before))


def run_value(wine):
    return (registry_values(wine, RUN_KEY) or {}).get("Vocarra")


def leftovers(wine):
    """Every file or folder in the prefix named after Vocarra, but the data folder's own."""
    found = []
    drive = os.path.join(wine.prefix, "drive_c")
    data = os.path.join(wine.appdata, "Vocarra")
    for root, dirs, names in os.walk(drive):
        if root == data or root.startswith(data + os.sep):
            continue
        for n in dirs + names:
            if "vocarra" in n.lower() and os.path.join(root, n) != data:
                found.append(os.path.relpath(os.path.join(root, n), drive))
    return found


def check_installer(setup, package, version, work):
    with open(setup, "rb") as f:
        image = f.read()
    check(b'level="asInvoker"' in image and b"requireAdministrator" not in image,
          "the installer's manifest asks for no administrator rights")
    wine = Wine(work)
    try:
        where = Installed(wine)
        install(wine, setup, where, package, version)
        start_to_agreement(wine, where, work)

        other = '"Z:\\portable\\Vocarra\\Vocarra.exe" --hidden'
        set_run_value(wine, other)
        uninstall(wine, where)
        check(run_value(wine) == other, "a Run value that starts another copy is kept (%r)"
              % run_value(wine))

        install(wine, setup, where, package, version)
        mine = '"%s\\Vocarra.exe" --hidden' % where.windows_folder
        set_run_value(wine, mine)
        uninstall(wine, where)
        check(run_value(wine) is None, "the Run value that starts this copy is removed (%r)"
              % run_value(wine))
        left = leftovers(wine)
        print("what is left: %s and %s" % (where.data, ", ".join(left) or "nothing else"),
              flush=True)
        check(os.path.isdir(where.data) and not left,
              "only the data folder is left (also: %s)" % left)
    finally:
        wine.stop()


def main():
    setup, package = (os.path.abspath(p) for p in sys.argv[1:3])
    if not os.environ.get("DISPLAY"):
        return skip("needs DISPLAY (run under scripts/with-rigs.sh)")
    missing = [t for t in ("wine", "wineserver", "xdotool") if not shutil.which(t)]
    if missing:
        return skip("missing " + ", ".join(missing))
    m = re.search(r"Vocarra-([0-9.]+)-windows-x64-setup\.exe$", setup)
    if not m:
        print("FAIL: %s is not named Vocarra-<version>-windows-x64-setup.exe" % setup)
        return 1
    work = tempfile.mkdtemp(prefix="vocarra-installer-")
    try:
        return run_checks(lambda: check_installer(setup, package, m.group(1), work))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
