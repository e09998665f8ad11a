#!/usr/bin/env python3
"""The Debian package and the per-user archive, made from a build tree by make-packages.

Arguments: the build tree and its package-info file.
"""
import os
import pathlib
import subprocess
import sys
import tarfile
import tempfile
import unittest

BUILD, INFO = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
HERE = pathlib.Path(__file__).resolve().parent.parent
APP_ID = "com.kestrane.app"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def info():
    return dict(line.split("=", 1) for line in INFO.read_text().splitlines()
                if "=" in line and not line.startswith("#"))


def run(*args, env=None):
    result = subprocess.run(args, capture_output=True, text=True, timeout=300, env=env)
    return result.returncode, result.stdout + result.stderr


class PackagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="kestrane-packages-")
        cls.dir = pathlib.Path(cls.scratch.name)
        cls.version = info()["version"]
        status, output = run(str(HERE / "make-packages"), str(BUILD), str(INFO),
                             str(cls.dir / "out"))
        assert status == 0, output
        cls.deb = cls.dir / "out" / ("kestrane_%s_amd64.deb" % cls.version)
        cls.archive = cls.dir / "out" / ("kestrane-%s-linux-x86_64.tar.gz" % cls.version)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_debian_package(self):
        root = self.dir / "deb"
        status, output = run("dpkg-deb", "-x", str(self.deb), str(root))
        self.assertEqual(status, 0, output)
        executable = root / "usr/bin/kestrane"
        self.assertEqual(run(str(executable), "--version"), (0, "Kestrane %s\n" % self.version))
        self.assertNotIn(".debug_info", run("readelf", "-S", str(executable))[1], "not stripped")
        for size in ICON_SIZES:
            icon = root / ("usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
            self.assertIn("%d x %d" % (size, size), run("file", str(icon))[1])

        entry = root / ("usr/share/applications/%s.desktop" % APP_ID)
        self.assertEqual(run("desktop-file-validate", str(entry)), (0, ""))
        text = entry.read_text()
        self.assertIn("\nExec=kestrane %u\n", text)
        self.assertIn("\nMimeType=x-scheme-handler/kestrane;\n", text)
        metainfo = root / ("usr/share/metainfo/%s.metainfo.xml" % APP_ID)
        status, output = run("appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo))
        self.assertEqual(status, 0, output)

        # Dependencies come from the executable's libraries.
        depends = run("dpkg-deb", "-f", str(self.deb), "Depends")[1]
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0", "libcurl4",
                        "libsodium23", "libc6"):
            self.assertIn(library, depends)
        status, output = run("lintian", "--fail-on", "error", "--tag-display-limit", "0",
                             str(self.deb))
        self.assertEqual(status, 0, output)
        print("\nlintian:\n" + output, file=sys.stderr)

    def test_archive_installs_for_the_user_and_registers_the_scheme(self):
        with tarfile.open(self.archive) as archive:
            names = set(archive.getnames())
        # The executable sits at the top level, where the updater takes it from.
        self.assertIn("./kestrane", names)
        self.assertIn("./install", names)
        unpacked = self.dir / "unpacked folder"
        unpacked.mkdir()
        self.assertEqual(run("tar", "-xzf", str(self.archive), "-C", str(unpacked))[0], 0)

        home = self.dir / "home with space and 100%"
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = str(home)
        status, output = run(str(unpacked / "install"), env=env)
        self.assertEqual(status, 0, output)
        executable = home / ".local/bin/kestrane"
        self.assertEqual(run(str(executable), "--version"), (0, "Kestrane %s\n" % self.version))
        entry = home / (".local/share/applications/%s.desktop" % APP_ID)
        self.assertEqual(run("desktop-file-validate", str(entry)), (0, ""))
        # "%" is doubled in Exec, where it would start a field code (and such a path is started
        # through env, as GLib looks for the program before it undoes the doubling).
        self.assertIn('\nExec=env "%s" %%u\n' % str(executable).replace("%", "%%"), entry.read_text())
        for size in ICON_SIZES:
            self.assertTrue((home / (".local/share/icons/hicolor/%dx%d/apps/%s.png"
                                     % (size, size, APP_ID))).is_file())
        self.assertTrue((home / (".local/share/metainfo/%s.metainfo.xml" % APP_ID)).is_file())
        # GLib, which the desktop and browsers ask, resolves the scheme to the installed entry.
        output = run("gio", "mime", "x-scheme-handler/kestrane", env=env)[1]
        self.assertIn("Default application for “x-scheme-handler/kestrane”: %s.desktop" % APP_ID,
                      output)

        # Installing again over a running copy, then removing, leaves nothing behind: no file
        # it wrote, no scheme line; the user's other choices stay.
        self.assertEqual(run(str(unpacked / "install"), env=env)[0], 0)
        mimeapps = home / ".config/mimeapps.list"
        with mimeapps.open("a") as f:
            f.write("x-scheme-handler/mailto=mail.desktop\n")
        before = {p for p in home.rglob("*") if p.is_file()}
        status, output = run(str(unpacked / "install"), "--uninstall", env=env)
        self.assertEqual(status, 0, output)
        self.assertFalse(executable.exists())
        self.assertFalse(entry.exists())
        self.assertNotIn("kestrane", mimeapps.read_text())
        self.assertIn("x-scheme-handler/mailto=mail.desktop", mimeapps.read_text())
        left = {p for p in home.rglob("*") if p.is_file()}
        self.assertEqual({p for p in left if "kestrane" in p.name}, set())
        self.assertEqual(left - before, set())

        # A kestrane in ~/.local/bin that this install did not write stays.
        executable.write_text("#!/bin/sh\n")
        status, output = run(str(unpacked / "install"), "--uninstall", env=env)
        self.assertEqual(status, 0, output)
        self.assertTrue(executable.exists())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
