#!/usr/bin/python3
"""The Windows build's command line, run from Linux through Wine, against the
Linux build: the same documents and tables byte for byte, exports to the same
file, folders and files with accents, and locks that each side honours for
the other.

    windows_cli_test.py --win-build build-win --linux-build build --wine cmake/wine-run.sh

Exit status 77 (a skip for CTest) when the Linux build's programs are missing.
"""

import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
PERIOD = ["--from", "2016.01.01", "--to", "2016.12.31"]
DEMO = ["--invoices", "3000", "--valuta", "300", "--customers", "200", "--year", "2016", "--years", "1",
        "--seed", "11"]


def win(program):
    return [ARGS.wine, os.path.join(ARGS.win_build, program)]


def linux(program):
    return [os.path.join(ARGS.linux_build, program)]


def run(command, **kw):
    return subprocess.run(command, capture_output=True, timeout=300, **kw)


class Holder:
    """A test program in its child mode hold_work_table: it opens the work
    table of a folder exclusively (the whole-table lock, and on Windows share
    mode 0) and keeps it until its input is closed."""

    def __init__(self, command, folder):
        self.p = subprocess.Popen(command + ["--ptgszlah-child", "hold_work_table", folder],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.line = self.p.stdout.readline().decode().strip()

    def release(self):
        self.p.stdin.close()
        self.p.wait(timeout=60)
        self.p.stdout.close()


class WindowsCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="ptgszlah-windows-")
        cls.linux_db = os.path.join(cls.tmp, "linux-db")
        cls.win_db = os.path.join(cls.tmp, "win-db")
        r = run(linux("tools/ptgszlah-demodb") + ["--out", cls.linux_db] + DEMO)
        assert r.returncode == 0, r.stderr
        r = run(win("tools/ptgszlah-demodb.exe") + ["--out", cls.win_db] + DEMO)
        assert r.returncode == 0, r.stderr
        cls.linux_run = os.path.join(cls.tmp, "linux-run")
        shutil.copytree(cls.linux_db, cls.linux_run)
        cls.linux_out = os.path.join(cls.tmp, "linux-out")
        r = run(linux("tools/ptgszlah-export") + ["--db", cls.linux_run, "--folder", cls.linux_out] + PERIOD)
        assert r.returncode == 0, r.stderr
        with open(os.path.join(cls.linux_out, "ptgszlah.xml"), "rb") as f:
            cls.reference = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def copy_db(self, name):
        target = os.path.join(self.tmp, name)
        shutil.copytree(self.linux_db, target)
        return target

    def win_export(self, db, folder, *extra):
        return run(win("tools/ptgszlah-export.exe") + ["--db", db, "--folder", folder] + PERIOD + list(extra))

    def linux_export(self, db, folder):
        return run(linux("tools/ptgszlah-export") + ["--db", db, "--folder", folder] + PERIOD)

    def test_demo_database_document_and_work_table_are_byte_identical(self):
        names = sorted(os.listdir(self.linux_db))
        self.assertEqual(names, sorted(os.listdir(self.win_db)))
        for name in names:
            self.assertTrue(filecmp.cmp(os.path.join(self.linux_db, name), os.path.join(self.win_db, name),
                                        shallow=False), name + " differs")
        out = os.path.join(self.tmp, "win-out")
        r = self.win_export(self.win_db, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "ptgszlah.xml"), "rb") as f:
            self.assertTrue(f.read() == self.reference, "the Windows document differs from the Linux one")
        for name in ("bizfej_work.DBF", "bizfej_work.MDX"):
            self.assertTrue(filecmp.cmp(os.path.join(self.linux_run, name), os.path.join(self.win_db, name),
                                        shallow=False), name + " differs after the export")

    def test_exporting_twice_to_the_same_file(self):
        db = self.copy_db("twice-db")
        out = os.path.join(self.tmp, "twice-out")
        for _ in range(2):
            r = self.win_export(db, out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.listdir(out), ["ptgszlah.xml"], "a temporary file was left")
            with open(os.path.join(out, "ptgszlah.xml"), "rb") as f:
                self.assertTrue(f.read() == self.reference)

    def test_folders_and_file_names_with_accents(self):
        base = os.path.join(self.tmp, "új mappa")
        os.makedirs(base)
        db = os.path.join(base, "adatbázis ő")
        shutil.copytree(self.linux_db, db)
        out = os.path.join(base, "kimenet ű")
        r = self.win_export(db, out, "--file", "fájl Ő.xml")
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        printed = r.stdout.decode("utf-8").splitlines()[0]  # the path, in UTF-8, with the Windows separator
        self.assertTrue(printed.endswith("kimenet ű\\fájl Ő.xml"), printed)
        with open(os.path.join(out, "fájl Ő.xml"), "rb") as f:
            self.assertTrue(f.read() == self.reference)

    def test_the_held_work_table_refuses_a_second_export(self):
        db = self.copy_db("held-db")
        out = os.path.join(self.tmp, "held-out")
        holder = Holder(win("tests/data_tests.exe"), db)
        try:
            self.assertEqual(holder.line, "held")
            r = self.win_export(db, out)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"is in use by another program", r.stderr)
        finally:
            holder.release()
        self.assertEqual(self.win_export(db, out).returncode, 0)

    def test_a_linux_holder_and_a_windows_holder_keep_each_other_out(self):
        for holder_side, export in (("linux", self.win_export), ("windows", self.linux_export)):
            with self.subTest(holder=holder_side):
                db = self.copy_db("cross-" + holder_side)
                out = os.path.join(self.tmp, "cross-out-" + holder_side)
                command = linux("tests/data_tests") if holder_side == "linux" else win("tests/data_tests.exe")
                holder = Holder(command, db)
                try:
                    self.assertEqual(holder.line, "held")
                    r = export(db, out)
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn(b"is in use by another program", r.stderr)
                    self.assertFalse(os.path.exists(os.path.join(out, "ptgszlah.xml")))
                finally:
                    holder.release()
                r = export(db, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(out, "ptgszlah.xml"), "rb") as f:
                    self.assertTrue(f.read() == self.reference)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--win-build", required=True)
    parser.add_argument("--linux-build", required=True)
    parser.add_argument("--wine", required=True)
    ARGS, rest = parser.parse_known_args()
    for program in ("tools/ptgszlah-export", "tools/ptgszlah-demodb", "tests/data_tests"):
        if not os.access(os.path.join(ARGS.linux_build, program), os.X_OK):
            print("skipped: the Linux build's " + program + " is missing (build " + ARGS.linux_build + " first)")
            sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
