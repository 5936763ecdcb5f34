#!/usr/bin/env python3
"""The parts of docs/ARCHITECTURE.md that are read off the code, so that
they cannot drift from it: the libraries and their arrows, drawn from the
LINKS of every module.cmake, and the index of the modules of every folder,
one line a module, taken from the first sentence of each header's opening
comment.

    scripts/module_map.py --check [DOC]   exit 1 when DOC's blocks differ from the code
    scripts/module_map.py --write [DOC]   write them into DOC

Each block stands between two markers in DOC:

    <!-- module-map:begin -->   …   <!-- module-map:end -->
    <!-- module-index:begin --> …   <!-- module-index:end -->
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from include_check import read_modules  # noqa: E402

SRC = "src"
PREFIX = "scrivora_"


def short(name):
    return name[len(PREFIX):] if name.startswith(PREFIX) else name


def levels(modules):
    """Each library's floor: 0 for one that links no library of ours, else
    one more than the highest of those it links."""
    known = {}

    def level(name, seen=()):
        if name in known:
            return known[name]
        inner = [link for link in modules[name][2] if link in modules and link not in seen]
        known[name] = 1 + max((level(link, seen + (name,)) for link in inner), default=-1)
        return known[name]

    for name in modules:
        level(name)
    return known


def module_map(modules):
    floor = levels(modules)
    lines = ["```", "floor  library              folder                          links to"]
    for name in sorted(modules, key=lambda n: (-floor[n], n)):
        folder, _, links = modules[name]
        ours = [short(link) for link in links if link in modules]
        others = [link for link in links if link not in modules]
        arrow = ", ".join(ours) if ours else "-"
        if others:
            arrow += "  (and " + ", ".join(others) + ")"
        lines.append("%5d  %-20s %-31s %s" % (floor[name], short(name), "src/" + folder, arrow))
    lines.append("```")
    return "\n".join(lines)


COMMENT_LINE = re.compile(r"^\s*//\s?(.*)$")


def first_sentence(path):
    """The first sentence of the comment a header opens with, or "" when it has none."""
    words = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            match = COMMENT_LINE.match(line)
            if not match:
                break
            text = match.group(1).strip()
            if not text:
                if words:
                    break
                continue
            words.append(text)
    # A line that goes on a word cut at a dot (a file name) joins without a space.
    text = ""
    for word in words:
        text += word if (not text or word.startswith(".")) else " " + word
    # A sentence ends at a full stop or colon followed by a space, or at the end.
    end = re.search(r"[.:](\s|$)", text)
    if end:
        text = text[: end.start() + 1]
    return text.rstrip(":").strip()


def module_index(modules):
    out = []
    for name in sorted(modules, key=lambda n: modules[n][0]):
        folder, files, _ = modules[name]
        headers = sorted(f for f in files if f.endswith(".h"))
        sources = sorted(f for f in files if f.endswith(".cpp"))
        out.append("**`src/%s`** (`%s`)" % (folder, name))
        out.append("")
        for header in headers:
            stem = header[:-2]
            pair = "`%s`" % stem
            out.append("- %s: %s" % (pair, first_sentence(os.path.join(SRC, folder, header)) or "(no comment)"))
        lone = [s for s in sources if s[:-4] + ".h" not in headers]
        if lone:
            out.append("- without a header of their own: " + ", ".join("`%s`" % s for s in lone))
        out.append("")
    return "\n".join(out).rstrip()


def replace_block(text, marker, body):
    begin, end = "<!-- %s:begin -->" % marker, "<!-- %s:end -->" % marker
    if begin not in text or end not in text:
        raise SystemExit("module_map: the markers %s … %s are not in the document" % (begin, end))
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    return head + begin + "\n" + body + "\n" + end + tail


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("--check", "--write"):
        raise SystemExit(__doc__)
    doc = sys.argv[2] if len(sys.argv) > 2 else "docs/ARCHITECTURE.md"
    modules = read_modules(SRC)
    with open(doc, encoding="utf-8") as f:
        text = f.read()
    made = replace_block(text, "module-map", module_map(modules))
    made = replace_block(made, "module-index", module_index(modules))
    if sys.argv[1] == "--write":
        if made != text:
            with open(doc, "w", encoding="utf-8") as f:
                f.write(made)
        return 0
    if made != text:
        print("module_map: %s does not match the module.cmake files and headers; run scripts/module_map.py --write"
              % doc)
        return 1
    print("module_map: %s matches the %d libraries of src/" % (doc, len(modules)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
