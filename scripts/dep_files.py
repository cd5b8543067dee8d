#!/usr/bin/env python3
"""The files the Windows build reads and rewrites for its dependencies
(scripts/build-windows.sh):

    dep_files.py dsc-check DIR DSC          exit 0 when every file DSC lists (its
                                            Checksums-Sha256 field) is in DIR with that
                                            SHA-256; 1 otherwise, saying which
    dep_files.py deb-src ETC OUT CODENAME   write OUT/sources.list and OUT/parts/*.sources:
                                            deb-src twins of the apt entries under ETC for
                                            CODENAME's suites (CODENAME, CODENAME-updates,
                                            ...); exit 1 when there is none
    dep_files.py relocate-pc FILE...        make each pkg-config file find its prefix from
                                            its own folder (two up), with the private
                                            libraries of a static library among its
                                            ordinary ones
"""
import hashlib
import pathlib
import re
import sys


def paragraphs(text):
    """The deb822 paragraphs of `text` (a .dsc, maybe clear-signed, or a .sources file):
    each a list of (field, value) in order, a value's continuation lines joined with
    newlines."""
    lines = text.splitlines()
    if lines and lines[0].startswith("-----BEGIN PGP SIGNED MESSAGE-----"):
        # The armour's header lines end at the first empty line; the signature follows
        # the signed text.
        start = lines.index("") + 1 if "" in lines else len(lines)
        end = next((i for i, line in enumerate(lines)
                    if line.startswith("-----BEGIN PGP SIGNATURE-----")), len(lines))
        lines = [line[2:] if line.startswith("- ") else line for line in lines[start:end]]
    result, current = [], []
    for line in lines:
        if not line.strip():
            if current:
                result.append(current)
            current = []
        elif line.startswith("#"):
            continue
        elif line[0] in " \t":
            if current:
                field, value = current[-1]
                current[-1] = (field, value + "\n" + line.strip())
        elif ":" in line:
            field, value = line.split(":", 1)
            current.append((field.strip(), value.strip()))
    if current:
        result.append(current)
    return result


def field(paragraph, name):
    for f, value in paragraph:
        if f.lower() == name.lower():
            return value
    return None


def dsc_check(folder, dsc):
    folder = pathlib.Path(folder)
    text = (folder / dsc).read_text(encoding="utf-8", errors="replace")
    sums = None
    for paragraph in paragraphs(text):
        sums = field(paragraph, "Checksums-Sha256")
        if sums is not None:
            break
    entries = [line.split() for line in (sums or "").splitlines() if line.strip()]
    if not entries:
        print("%s lists no Checksums-Sha256" % dsc, file=sys.stderr)
        return 1
    bad = []
    for entry in entries:
        if len(entry) != 3 or not re.fullmatch(r"[0-9a-f]{64}", entry[0]):
            bad.append("a malformed line: %s" % " ".join(entry))
            continue
        want, name = entry[0], entry[2]
        # A name is a plain file beside the .dsc, never a path.
        if "/" in name or name in (".", "..") or "\\" in name:
            bad.append("%s is not a file name" % name)
            continue
        path = folder / name
        if not path.is_file():
            bad.append("%s is missing" % name)
        elif hashlib.sha256(path.read_bytes()).hexdigest() != want:
            bad.append("%s does not have the SHA-256 the .dsc gives" % name)
    for b in bad:
        print("%s: %s" % (dsc, b), file=sys.stderr)
    return 1 if bad else 0


def suite_pattern(codename):
    return re.compile(r"^%s(-[a-z]+)?$" % re.escape(codename))


def deb_src(etc, out, codename):
    etc, out = pathlib.Path(etc), pathlib.Path(out)
    suites = suite_pattern(codename)
    (out / "parts").mkdir(parents=True, exist_ok=True)
    lists = [etc / "sources.list"] + sorted((etc / "sources.list.d").glob("*.list"))
    one_line = []
    for path in lists:
        if not path.is_file():
            continue
        for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
            words = line.split()
            if words and words[0] == "deb" and any(suites.match(w) for w in words[1:]):
                one_line.append("deb-src" + line.strip()[len("deb"):])
    (out / "sources.list").write_text("".join(line + "\n" for line in one_line))
    found = bool(one_line)
    for path in sorted((etc / "sources.list.d").glob("*.sources")):
        kept = []
        for paragraph in paragraphs(path.read_text(encoding="utf-8", errors="replace")):
            types = (field(paragraph, "Types") or "").split()
            names = (field(paragraph, "Suites") or "").split()
            enabled = (field(paragraph, "Enabled") or "yes").lower() != "no"
            if "deb" in types and enabled and any(suites.match(s) for s in names):
                kept.append("".join(
                    "%s: %s\n" % (f, "deb-src" if f.lower() == "types" else
                                  v.replace("\n", "\n "))
                    for f, v in paragraph))
        (out / "parts" / path.name).write_text("\n".join(kept))
        found = found or bool(kept)
    return 0 if found else 1


def relocate_pc(paths):
    for path in map(pathlib.Path, paths):
        lines = path.read_text().splitlines()
        extra = [line.split(":", 1)[1].strip() for line in lines
                 if line.startswith("Libs.private:")]
        out = []
        for line in lines:
            if line.startswith("prefix="):
                line = "prefix=${pcfiledir}/../.."
            elif line.startswith("libdir=/"):
                line = "libdir=${prefix}/lib"
            elif line.startswith("includedir=/"):
                line = "includedir=${prefix}/include"
            elif line.startswith(("Libs.private:", "Requires.private:")):
                continue
            elif line.startswith("Libs:"):
                line = " ".join([line.rstrip()] + [e for e in extra if e])
            out.append(line)
        path.write_text("".join(line + "\n" for line in out))
    return 0


def main(argv):
    commands = {
        "dsc-check": (2, lambda a: dsc_check(*a)),
        "deb-src": (3, lambda a: deb_src(*a)),
        "relocate-pc": (None, relocate_pc),
    }
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    count, run = commands[argv[1]]
    args = argv[2:]
    if (count is not None and len(args) != count) or (count is None and not args):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return run(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
