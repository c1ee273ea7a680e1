#!/usr/bin/python3
"""`cmake --install` puts what a user needs where a Debian system looks for it.

Installs the build into a scratch prefix and checks:
  - the tree holds exactly the expected files (nothing missing, nothing
    stray), the programs executable and the other files not;
  - the installed programs run and print the build's --help;
  - the desktop entry passes desktop-file-validate, names an installed
    program and an installed icon, in Hungarian;
  - each hicolor icon is a PNG of its folder's size; the Windows icon file of
    the build lists its sizes in icotool;
  - the manual pages are the repository's pages, gzipped without a name or
    a time stamp; the changelog names the project's version;
  - the user guide is the repository's docs/felhasznaloi-utmutato.md;
  - the example alias file is one the programs read: as it is, the export
    reports its folder missing; pointing at a demo database written by the
    installed generator, the export through the alias writes the same
    document as with --db.

    install_tree_test.py --source DIR --build DIR --version V [--no-ui]
"""

import argparse
import gzip
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def expected_files(ui):
    programs = ["ptgszlah-export", "ptgszlah-demodb"] + (["ptgszlah"] if ui else [])
    files = {"bin/" + p for p in programs}
    files |= {"share/man/man1/%s.1.gz" % p for p in programs}
    files |= {"share/doc/ptgszlah/copyright", "share/doc/ptgszlah/changelog.gz",
              "share/doc/ptgszlah/examples/aliases.conf"}
    if ui:
        files.add("share/applications/ptgszlah.desktop")
        files.add("share/doc/ptgszlah/felhasznaloi-utmutato.md")
        files |= {"share/icons/hicolor/%dx%d/apps/ptgszlah.png" % (s, s) for s in ICON_SIZES}
    return programs, files


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, encoding="utf-8", **kw)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--no-ui", action="store_true")
    args = ap.parse_args()
    ui = not args.no_ui
    work = tempfile.mkdtemp(prefix="ptgszlah-install-")
    try:
        prefix = os.path.join(work, "usr")
        r = run(["cmake", "--install", args.build, "--prefix", prefix])
        if not check(r.returncode == 0, "cmake --install failed: " + r.stdout + r.stderr):
            return
        programs, want = expected_files(ui)
        have = set()
        for root, _, names in os.walk(prefix):
            for n in names:
                have.add(os.path.relpath(os.path.join(root, n), prefix))
        check(not (want - have), "missing from the install tree: %s" % sorted(want - have))
        check(not (have - want), "stray files in the install tree: %s" % sorted(have - want))

        for rel in sorted(have & want):
            mode = os.stat(os.path.join(prefix, rel)).st_mode
            if rel.startswith("bin/"):
                check(mode & 0o755 == 0o755, "%s is not executable (mode %o)" % (rel, mode))
            else:
                check(mode & 0o111 == 0 and mode & 0o644 == 0o644,
                      "%s has mode %o, not 644" % (rel, stat.S_IMODE(mode)))

        # The installed programs are the build's.
        built = {"ptgszlah": "src/ui/ptgszlah", "ptgszlah-export": "tools/ptgszlah-export",
                 "ptgszlah-demodb": "tools/ptgszlah-demodb"}
        for p in programs:
            mine = run([os.path.join(prefix, "bin", p), "--help"])
            theirs = run([os.path.join(args.build, built[p]), "--help"])
            check(mine.returncode == 0 and mine.stdout == theirs.stdout and mine.stdout,
                  "installed %s --help differs from the build's (status %d)" % (p, mine.returncode))

        # Manual pages: the repository's, gzipped with no name or time stamp.
        for p in programs:
            gz = os.path.join(prefix, "share/man/man1/%s.1.gz" % p)
            with open(gz, "rb") as f:
                raw = f.read()
            check(raw[:2] == b"\x1f\x8b" and raw[3] & 0x08 == 0 and raw[4:8] == b"\0\0\0\0",
                  "%s holds a file name or a time stamp" % gz)
            with open(os.path.join(args.source, "tools/man/%s.1" % p), "rb") as f:
                check(gzip.decompress(raw) == f.read(), "%s is not tools/man/%s.1" % (gz, p))
        with gzip.open(os.path.join(prefix, "share/doc/ptgszlah/changelog.gz"), "rt") as f:
            first = f.readline()
        check(first.startswith("ptgszlah (%s) " % args.version),
              "the changelog's first entry is not version %s: %r" % (args.version, first))

        if ui:
            with open(os.path.join(prefix, "share/doc/ptgszlah/felhasznaloi-utmutato.md"), "rb") as f, \
                    open(os.path.join(args.source, "docs/felhasznaloi-utmutato.md"), "rb") as g:
                check(f.read() == g.read(), "the installed user guide is not docs/felhasznaloi-utmutato.md")
            desktop = os.path.join(prefix, "share/applications/ptgszlah.desktop")
            r = run(["desktop-file-validate", desktop])
            check(r.returncode == 0 and not r.stdout.strip(),
                  "desktop-file-validate: " + r.stdout + r.stderr)
            entry = {}
            with open(desktop, encoding="utf-8") as f:
                for line in f:
                    if "=" in line:
                        k, v = line.rstrip("\n").split("=", 1)
                        entry[k] = v
            check(entry.get("Exec", "").split()[0:1] == ["ptgszlah"] and
                  os.path.exists(os.path.join(prefix, "bin", "ptgszlah")),
                  "the desktop entry does not start the installed ptgszlah: %r" % entry.get("Exec"))
            check(entry.get("Icon") == "ptgszlah", "the desktop entry's icon is %r" % entry.get("Icon"))
            check(entry.get("Name") == "PTGSZLAH adatfeladás", "the entry's name is %r" % entry.get("Name"))
            check(entry.get("Categories") == "Office;Finance;", "categories %r" % entry.get("Categories"))
            for s in ICON_SIZES:
                path = os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/ptgszlah.png" % (s, s))
                check(png_size(path) == (s, s), "%s is not a %dx%d PNG: %s" % (path, s, s, png_size(path)))
            ico = os.path.join(args.build, "src/ui/icons/ptgszlah.ico")
            r = run(["icotool", "-l", ico])
            listed = sorted(int(l.split("--width=")[1].split()[0]) for l in r.stdout.splitlines()
                            if "--width=" in l)
            check(r.returncode == 0 and listed == [16, 24, 32, 48, 256],
                  "icotool lists %s in %s (%s)" % (listed, ico, r.stderr.strip()))
            out = os.path.join(work, "ico")
            os.mkdir(out)
            r = run(["icotool", "-x", "-o", out, ico])
            sizes = sorted(png_size(os.path.join(out, n)) for n in os.listdir(out))
            check(r.returncode == 0 and sizes == [(s, s) for s in (16, 24, 32, 48, 256)],
                  "icotool extracts %s from %s (%s)" % (sizes, ico, r.stderr.strip()))

        # The example alias file, as the programs read it.
        example = os.path.join(prefix, "share/doc/ptgszlah/examples/aliases.conf")
        export = os.path.join(prefix, "bin/ptgszlah-export")
        env = dict(os.environ, PTGSZLAH_ALIASES=example, HOME=work)
        env.pop("XDG_CONFIG_HOME", None)
        r = run([export, "--folder", os.path.join(work, "out"), "--from", "2025.01.01", "--to", "2025.12.31"],
                env=env)
        check(r.returncode == 1 and "/srv/szerviz/adat" in r.stderr and "does not exist" in r.stderr,
              "the example alias file is not read as naming /srv/szerviz/adat: status %d, %s"
              % (r.returncode, r.stderr.strip()))
        db = os.path.join(work, "demo-db")
        r = run([os.path.join(prefix, "bin/ptgszlah-demodb"), "--out", db, "--year", "2025"])
        check(r.returncode == 0, "the installed ptgszlah-demodb failed: " + r.stderr)
        mine = os.path.join(work, "aliases.conf")
        with open(example, encoding="utf-8") as f:
            text = f.read().replace("/srv/szerviz/adat", db)
        with open(mine, "w", encoding="utf-8") as f:
            f.write(text)
        docs = {}
        for how, extra, e in (("alias", [], dict(env, PTGSZLAH_ALIASES=mine)), ("--db", ["--db", db], env)):
            folder = os.path.join(work, "out-" + how.strip("-"))
            r = run([export] + extra + ["--folder", folder, "--from", "2025.01.01", "--to", "2025.12.31"],
                    env=e)
            if check(r.returncode == 0, "the export through %s failed: %s" % (how, r.stderr.strip())):
                with open(os.path.join(folder, "ptgszlah.xml"), "rb") as f:
                    docs[how] = f.read()
        check(len(docs) == 2 and docs["alias"] == docs["--db"] and b"PTGSZLAH" in docs["alias"],
              "the export through the example alias file differs from that with --db")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("the install tree holds what it should")
