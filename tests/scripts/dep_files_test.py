#!/usr/bin/env python3
"""scripts/dep_files.py, the Windows build's reader of .dsc, apt source and pkg-config
files, on the shapes the real files take: clear-signed .dsc files, names that are not
plain file names, deb822 stanzas that are switched off or carry a multi-line key, and
static libraries' private dependencies.

    dep_files_test.py scripts/dep_files.py
"""
import hashlib
import importlib.util
import pathlib
import sys
import tempfile
import unittest

spec = importlib.util.spec_from_file_location("dep_files", sys.argv.pop(1))
dep_files = importlib.util.module_from_spec(spec)
spec.loader.exec_module(dep_files)


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Folder(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = pathlib.Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()


class DscCheck(Folder):
    FILES = {"x_1.orig.tar.xz": b"upstream" * 50, "x_1-1.debian.tar.xz": b"debian"}

    def write(self, sums, signed=True, extra=""):
        body = ("Format: 3.0 (quilt)\nSource: x\nChecksums-Sha1:\n 0000 1 x_1.orig.tar.xz\n"
                "Checksums-Sha256:\n" + "".join(" %s\n" % s for s in sums) + extra +
                "Files:\n d41d8cd98f00b204e9800998ecf8427e 1 x_1.orig.tar.xz\n")
        if signed:
            body = ("-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA512\n\n" + body +
                    "\n-----BEGIN PGP SIGNATURE-----\n\niQIzBAEBCgAdFiEE\n=abcd\n"
                    "-----END PGP SIGNATURE-----\n")
        (self.dir / "x_1-1.dsc").write_text(body)
        for name, data in self.FILES.items():
            (self.dir / name).write_bytes(data)

    def sums(self):
        return ["%s %d %s" % (sha(d), len(d), n) for n, d in self.FILES.items()]

    def check(self):
        return dep_files.dsc_check(self.dir, "x_1-1.dsc")

    def test_whole_source_signed_or_not(self):
        for signed in (True, False):
            self.write(self.sums(), signed=signed)
            self.assertEqual(self.check(), 0, "signed" if signed else "unsigned")

    def test_refused(self):
        cases = {
            "a changed file": lambda: (self.dir / "x_1-1.debian.tar.xz").write_bytes(b"Debian"),
            "a missing file": lambda: (self.dir / "x_1.orig.tar.xz").unlink(),
        }
        for what, damage in cases.items():
            with self.subTest(what):
                self.write(self.sums())
                damage()
                self.assertEqual(self.check(), 1)

    def test_refused_listings(self):
        (self.dir / "elsewhere").mkdir()
        (self.dir / "elsewhere" / "y").write_bytes(b"y")
        cases = {
            "no Checksums-Sha256 field": [],
            "a path, not a file name": ["%s 1 elsewhere/y" % sha(b"y")],
            "a parent folder's file": ["%s 1 ../y" % sha(b"y")],
            "a malformed hash": ["xyz 1 x_1.orig.tar.xz"],
        }
        for what, sums in cases.items():
            with self.subTest(what):
                self.write(sums)
                self.assertEqual(self.check(), 1)

    def test_the_field_ends_at_the_next_field(self):
        # Sums after the field's end (here under Files:) are not the .dsc's SHA-256 list.
        self.write(self.sums()[:1], extra="Other: 1\n %s\n" % self.sums()[1])
        (self.dir / "x_1-1.debian.tar.xz").write_bytes(b"changed, but not listed")
        self.assertEqual(self.check(), 0)


class DebSrc(Folder):
    def etc(self, one_line, stanzas):
        etc = self.dir / "etc"
        (etc / "sources.list.d").mkdir(parents=True)
        (etc / "sources.list").write_text(one_line)
        (etc / "sources.list.d" / "debian.sources").write_text(stanzas)
        return etc

    def test_twins_of_this_release_only(self):
        etc = self.etc("  deb [arch=amd64] http://m.example/debian bookworm-security main\n"
                       "# deb http://m.example/debian bookworm main\n"
                       "deb http://m.example/debian bookwormish main\n",
                       "Types: deb deb-src\nURIs: http://m.example/debian\nSuites: bookworm\n"
                       "Components: main\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n"
                       " .\n mQINBF\n -----END PGP PUBLIC KEY BLOCK-----\n\n"
                       "Enabled: no\nTypes: deb\nURIs: http://off.example/debian\n"
                       "Suites: bookworm\nComponents: main\n\n"
                       "Types: deb-src\nURIs: http://src.example/debian\nSuites: bookworm\n")
        out = self.dir / "out"
        self.assertEqual(dep_files.deb_src(etc, out, "bookworm"), 0)
        self.assertEqual((out / "sources.list").read_text(),
                         "deb-src [arch=amd64] http://m.example/debian bookworm-security main\n")
        stanzas = (out / "parts" / "debian.sources").read_text()
        self.assertEqual(stanzas.count("Types: deb-src\n"), 1)
        self.assertIn("URIs: http://m.example/debian\n", stanzas)
        self.assertIn("Signed-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBF\n", stanzas)
        self.assertNotIn("off.example", stanzas)
        self.assertNotIn("src.example", stanzas)

    def test_none_of_this_release(self):
        etc = self.etc("deb http://o.example/apt stable main\n",
                       "Types: deb\nURIs: http://o.example\nSuites: trixie\n")
        self.assertEqual(dep_files.deb_src(etc, self.dir / "out", "bookworm"), 1)


class RelocatePc(Folder):
    def test_prefix_from_its_folder_and_private_libraries_kept(self):
        pc = self.dir / "libcurl.pc"
        pc.write_text("prefix=/build/tmp/curl\nexec_prefix=${prefix}\nlibdir=/build/tmp/curl/lib\n"
                      "includedir=/build/tmp/curl/include\n\nName: libcurl\n"
                      "Requires.private: zlib\nLibs: -L${libdir} -lcurl\n"
                      "Libs.private: -lws2_32 -lcrypt32\nLibs.private: -lbcrypt\n"
                      "Cflags: -I${includedir} -DCURL_STATICLIB\n")
        dep_files.relocate_pc([pc])
        self.assertEqual(pc.read_text(),
                         "prefix=${pcfiledir}/../..\nexec_prefix=${prefix}\nlibdir=${prefix}/lib\n"
                         "includedir=${prefix}/include\n\nName: libcurl\n"
                         "Libs: -L${libdir} -lcurl -lws2_32 -lcrypt32 -lbcrypt\n"
                         "Cflags: -I${includedir} -DCURL_STATICLIB\n")
        before = pc.read_text()
        dep_files.relocate_pc([pc])
        self.assertEqual(pc.read_text(), before, "a second run changes nothing")

    def test_relative_folders_stay(self):
        pc = self.dir / "x.pc"
        pc.write_text("prefix=/p\nlibdir=${exec_prefix}/lib\nLibs: -lx\n")
        dep_files.relocate_pc([pc])
        self.assertEqual(pc.read_text(), "prefix=${pcfiledir}/../..\nlibdir=${exec_prefix}/lib\nLibs: -lx\n")


if __name__ == "__main__":
    unittest.main(verbosity=1)
