#!/usr/bin/env python3
"""The Windows compile check (scripts/check-windows.sh) sees every Windows source: each
file of the layers' folders that only a Windows build compiles (named *_win.cpp or kept
under a win/ folder) is in the list the configure writes, and every listed file exists.

    windows_check_list_test.py SOURCE_ROOT LIST
"""
import pathlib
import sys

FOLDERS = ("app", "core", "engine", "hub", "text", "ui")


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    listed = set()
    for line in pathlib.Path(sys.argv[2]).read_text().splitlines():
        listed.add(pathlib.Path(line.lstrip("# ").split("\t")[0]).resolve())
    windows = set()
    for folder in FOLDERS:
        for f in (root / folder).rglob("*.cpp"):
            if f.name.endswith("_win.cpp") or "win" in f.relative_to(root).parts[:-1]:
                windows.add(f.resolve())
    failures = []
    for f in sorted(windows - listed):
        failures.append("%s is a Windows source the check does not see (no "
                        "vocarra_platform_sources names it)" % f.relative_to(root))
    for f in sorted(listed):
        if not f.is_file():
            failures.append("%s is listed but missing" % f)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d Windows sources, %d listed" % (len(windows), len(listed)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
