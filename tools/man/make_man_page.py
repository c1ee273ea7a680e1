#!/usr/bin/python3
"""Writes the manual page of a command-line tool from the text of its --help.

    tools/man/make_man_page.py PROGRAM VERSION > tools/man/NAME.1

(tools/man/update.sh writes the pages of all three programs.)

The help text is taken as it is, word for word:
  - the first line "Usage: NAME ARGS" (and the indented lines right after
    it) gives NAME and SYNOPSIS;
  - the paragraphs up to the first heading are the DESCRIPTION;
  - a line at the left margin ending in ":" ("Options (...):", "Exit
    status:") starts a section of its own; the text in brackets after the
    heading's first word stays, as the section's first paragraph;
  - an indented line beginning with the item's term ("  --db DIR   text",
    "  0    text") starts a list item; the more deeply indented lines that
    follow continue its text;
  - other paragraphs are paragraphs.
Non-ASCII characters are written as groff's \\[uXXXX], every "-" as "\\-"
(a minus, as options are typed), so the page reads the same whatever the
reader's locale. No date is written, so the page changes only with the help.
"""

import re
import subprocess
import sys


def roff_text(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\e")
        elif ch == "-":
            out.append("\\-")
        elif ord(ch) > 127:
            out.append("\\[u%04X]" % ord(ch))
        else:
            out.append(ch)
    line = "".join(out)
    # A line beginning with "." or "'" would be taken for a request.
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def roff_quoted(text):
    return '"' + roff_text(text).replace('"', '\\(dq') + '"'


def text_column(lines):
    """The column at which the items' texts of a list begin: that of the
    continuation lines, or else the end of the widest gap after a term."""
    cont = [len(l) - len(l.lstrip(" ")) for l in lines if l.startswith("   ")]
    if cont:
        return min(cont)
    gaps = [m.end() for m in (re.match(r"^  \S+(?: \S+)*? {2,}", l) for l in lines) if m]
    return max(gaps) if gaps else None


def parse(help_text):
    """Returns (name, synopsis, sections); a section is [title, blocks], a
    block ("p", [lines]) or ("item", term, [lines])."""
    lines = help_text.rstrip("\n").split("\n")
    m = re.match(r"^[Uu]sage: (\S+)\s*(.*)$", lines[0])
    if not m:
        raise SystemExit("the help does not begin with 'Usage: NAME ...'")
    name, synopsis = m.group(1), m.group(2)
    # The synopsis may go on over indented lines.
    while len(lines) > 1 and lines[1].startswith("   "):
        synopsis += " " + lines.pop(1).strip()

    # Sections: a heading stands at the left margin after a blank line, ends
    # in ":" and is followed by an indented line.
    sections = [["DESCRIPTION", []]]
    raw = [[]]
    for k, line in enumerate(lines[1:], start=1):
        after_blank = not lines[k - 1].strip()
        next_indented = k + 1 < len(lines) and lines[k + 1].startswith("  ")
        if line and not line.startswith(" ") and line.endswith(":") and after_blank and next_indented:
            heading = line[:-1]
            note = None
            hm = re.match(r"^(.+?)\s+\((.*)\)$", heading)
            if hm:
                heading, note = hm.group(1), hm.group(2)
            sections.append([heading.upper(), []])
            raw.append([])
            if note:
                sections[-1][1].append(("p", [note[:1].upper() + note[1:] + "."]))
            continue
        raw[-1].append(line)

    for (title, blocks), body in zip(sections, raw):
        col = text_column(body)
        for line in body:
            if not line.strip():
                blocks.append(None)  # a paragraph ends
            elif line.startswith("  ") and not line.startswith("   ") and col:
                blocks.append(("item", line[:col].strip(), [line[col:].strip()] if line[col:].strip() else []))
            elif line.startswith("   ") and blocks and blocks[-1] and blocks[-1][0] == "item":
                blocks[-1][2].append(line.strip())
            elif blocks and blocks[-1] and blocks[-1][0] == "p":
                blocks[-1][1].append(line.strip())
            else:
                blocks.append(("p", [line.strip()]))
    return name, synopsis, sections


def man_page(help_text, version):
    name, synopsis, sections = parse(help_text)
    # NAME: the first words of the description, up to the first bracket or comma.
    first = next((b for b in sections[0][1] if b and b[0] == "p"), None)
    summary = re.split(r" \(|,|\.", " ".join(first[1]))[0] if first else name
    summary = summary[:1].lower() + summary[1:]
    out = [
        '.\\" Written by tools/man/make_man_page.py from "%s --help"; do not edit.' % name,
        ".TH %s 1 \"\" %s" % (roff_text(name.upper()), roff_quoted("ptgszlah " + version)),
        ".nh",
        ".ad l",
        ".SH NAME",
        roff_text(name) + " \\- " + roff_text(summary),
        ".SH SYNOPSIS",
        ".B " + roff_text(name),
        roff_text(synopsis),
    ]
    for title, blocks in sections:
        out.append(".SH " + roff_quoted(title))
        for block in blocks:
            if block is None:
                continue
            if block[0] == "p":
                out.append(".PP")
                out.extend(roff_text(l) for l in block[1])
            else:
                out.append(".TP")
                out.append(".B " + roff_text(block[1]))
                out.extend(roff_text(l) for l in block[2])
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_man_page.py PROGRAM VERSION")
    help_text = subprocess.run([sys.argv[1], "--help"], check=True, capture_output=True,
                               text=True, encoding="utf-8").stdout
    sys.stdout.write(man_page(help_text, sys.argv[2]))


if __name__ == "__main__":
    main()
