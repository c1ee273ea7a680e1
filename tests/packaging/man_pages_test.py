#!/usr/bin/python3
"""The manual pages tools/man/NAME.1 are in step with the programs' --help.

For each program: the page written anew from the built program's --help
(tools/man/make_man_page.py) must be the page kept in the repository, byte
for byte (a changed help text or version needs `sh tools/man/update.sh`);
groff reads the kept page without a warning; and the page as groff shows it
holds every word of the help in the help's order (so that the writer of the
pages drops nothing).

    man_pages_test.py --source DIR --build DIR --version V PROGRAM...
(PROGRAM: path of a built program relative to the build folder.)
"""

import argparse
import importlib.util
import os
import re
import subprocess
import sys


def load_writer(source):
    spec = importlib.util.spec_from_file_location(
        "make_man_page", os.path.join(source, "tools", "man", "make_man_page.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def words(text):
    # groff's UTF-8 output shows "-" as a hyphen (U+2010) or a minus (U+2212)
    # and quotes typographically; compare the words without those choices.
    for a, b in (("\u2010", "-"), ("\u2212", "-"), ("\u2019", "'"), ("\u2018", "'"),
                 ("\u201c", '"'), ("\u201d", '"'), ("\u00a0", " ")):
        text = text.replace(a, b)
    return [w for w in (w.strip(".,;:()[]\"'").lower() for w in text.split()) if w]


def is_subsequence(needle, haystack):
    pos = 0
    for k, w in enumerate(needle):
        try:
            pos = haystack.index(w, pos) + 1
        except ValueError:
            return k
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("programs", nargs="+")
    args = ap.parse_args()
    writer = load_writer(args.source)
    failures = []
    for program in args.programs:
        exe = os.path.join(args.build, program)
        name = os.path.basename(program)
        kept_path = os.path.join(args.source, "tools", "man", name + ".1")
        help_text = subprocess.run([exe, "--help"], check=True, capture_output=True, text=True,
                                   encoding="utf-8").stdout
        fresh = writer.man_page(help_text, args.version)
        try:
            with open(kept_path, encoding="utf-8") as f:
                kept = f.read()
        except FileNotFoundError:
            kept = None
        if kept != fresh:
            failures.append("%s is not the page of `%s --help` (version %s): run "
                            "`sh tools/man/update.sh` and commit the page" % (kept_path, name, args.version))
            continue

        check = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", kept_path],
                               capture_output=True, text=True)
        if check.returncode != 0 or check.stderr.strip():
            failures.append("groff warns about %s: %s" % (kept_path, check.stderr.strip()))
        shown = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=78n", kept_path],
                               check=True, capture_output=True, text=True, encoding="utf-8").stdout
        # The help's words, without the "Usage:" and the section headings
        # (which the page shows as headings of its own).
        lines = help_text.splitlines()
        lines[0] = re.sub(r"^[Uu]sage:\s*", "", lines[0])
        body = [l for l in lines if not (l and not l.startswith(" ") and l.endswith(":")
                                         and re.match(r"^[A-Z][a-z]+( [a-z]+)?( \(.*\))?:$", l))]
        missing_at = is_subsequence(words("\n".join(body)), words(shown))
        if missing_at is not None:
            w = words("\n".join(body))
            failures.append("%s as groff shows it lacks the help's words from %r on"
                            % (kept_path, " ".join(w[missing_at:missing_at + 8])))
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("the pages of %s are in step with their --help" % ", ".join(map(os.path.basename, args.programs)))


if __name__ == "__main__":
    main()
