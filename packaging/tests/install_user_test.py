#!/usr/bin/env python3
"""The per-user installer (install-user) with folder names that desktop entries must escape.

A stand-in archive (a kestrane script that records its arguments, placeholder icons) is
installed into a home whose path holds a backslash, quotes, "$", "`", "%" and blanks; GLib then
starts the installed entry with a kestrane:// link, as a browser would.
"""
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent.parent
APP_ID = "com.kestrane.app"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
LINK = "kestrane://auth/callback?code=abc"


def run(*args, env=None):
    result = subprocess.run(args, capture_output=True, text=True, timeout=120, env=env)
    return result.returncode, result.stdout + result.stderr


def stand_in_archive(root: pathlib.Path):
    """An unpacked archive as make-packages lays it out; kestrane writes its arguments to
    $KESTRANE_ARGS_FILE, one a line."""
    root.mkdir(parents=True)
    program = root / "kestrane"
    program.write_text('#!/bin/sh\nprintf \'%s\\n\' "$@" > "$KESTRANE_ARGS_FILE.part"\n'
                       'mv "$KESTRANE_ARGS_FILE.part" "$KESTRANE_ARGS_FILE"\n')
    program.chmod(0o755)
    for size in ICON_SIZES:
        icons = root / ("share/icons/hicolor/%dx%d/apps" % (size, size))
        icons.mkdir(parents=True)
        (icons / ("%s.png" % APP_ID)).write_bytes(b"")
    (root / "share/metainfo").mkdir(parents=True)
    (root / ("share/metainfo/%s.metainfo.xml" % APP_ID)).write_text("<component/>\n")
    (root / "share/applications").mkdir(parents=True)
    entry = (HERE / ("%s.desktop.in" % APP_ID)).read_text().replace("@EXEC@", "kestrane")
    (root / ("share/applications/%s.desktop" % APP_ID)).write_text(entry)
    shutil.copy(HERE / "install-user", root / "install")
    (root / "install").chmod(0o755)


class InstallUserTest(unittest.TestCase):
    def test_links_reach_the_installed_program_whatever_its_folder_is_called(self):
        for name in ('back\\slash', 'quote " and $HOME `x`', "100% sure", "two\\\\ and 'one'"):
            with self.subTest(name=name), tempfile.TemporaryDirectory(prefix="kestrane-install-") as scratch:
                scratch = pathlib.Path(scratch)
                stand_in_archive(scratch / "unpacked")
                home = scratch / name
                args_file = scratch / "arguments"
                env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
                env.update(HOME=str(home), KESTRANE_ARGS_FILE=str(args_file))
                status, output = run(str(scratch / "unpacked/install"), env=env)
                self.assertEqual(status, 0, output)
                entry = home / (".local/share/applications/%s.desktop" % APP_ID)
                self.assertEqual(run("desktop-file-validate", str(entry)), (0, ""))

                status, output = run("gio", "launch", str(entry), LINK, env=env)
                self.assertEqual(status, 0, output)
                deadline = time.monotonic() + 30
                while not args_file.exists() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(args_file.exists(), "the installed program was not started")
                self.assertEqual(args_file.read_text(), LINK + "\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
