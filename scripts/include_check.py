#!/usr/bin/env python3
"""Includes only point down: every #include "…" of a file of src/ names a
header of its own library or of a library that library reaches through the
LINKS of its module.cmake (directly, or through its links' links).

    scripts/include_check.py [SRC_DIR]

The linker already refuses a call into a floor a library does not link (the
layer checks of cmake/ScrivoraModules.cmake); this sees what the linker
cannot: a header included and not needed, or used only for an inline
function, a struct or a constant. Prints one line per include that crosses
the floors, and exits 1 when there is any.
"""
import os
import re
import sys

MODULE_CALL = re.compile(r"scrivora_module\(\s*(\w+)(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_modules(src):
    """library name -> (folder relative to src, [files], [linked libraries])."""
    modules = {}
    for folder, _, names in os.walk(src):
        if "module.cmake" not in names:
            continue
        with open(os.path.join(folder, "module.cmake"), encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        for match in MODULE_CALL.finditer(text):
            words = match.group(2).split()
            files, links, part = [], [], None
            for word in words:
                if word in ("SOURCES", "LINKS"):
                    part = word
                elif part == "SOURCES":
                    files.append(word)
                elif part == "LINKS":
                    links.append(word)
            modules["scrivora_" + match.group(1)] = (os.path.relpath(folder, src), files, links)
    return modules


def reachable(modules, start):
    """The libraries `start` reaches through its links, itself included."""
    seen, todo = set(), [start]
    while todo:
        name = todo.pop()
        if name in seen or name not in modules:
            continue
        seen.add(name)
        todo.extend(modules[name][2])
    return seen


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "src"
    modules = read_modules(src)
    owner = {}  # header path as included ("utils/result.h") -> library
    for name, (folder, files, _) in modules.items():
        for file in files:
            owner[os.path.normpath(os.path.join(folder, file))] = name
    crossings = []
    for name, (folder, files, _) in sorted(modules.items()):
        allowed = reachable(modules, name)
        for file in files:
            path = os.path.join(src, folder, file)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for line_number, included in ((text.count("\n", 0, m.start()) + 1, m.group(1))
                                          for m in INCLUDE.finditer(text)):
                target = owner.get(os.path.normpath(included))
                if target is None and os.path.exists(os.path.join(src, included)):
                    crossings.append("%s:%d: includes %s, which no module.cmake lists"
                                     % (path, line_number, included))
                elif target is not None and target not in allowed:
                    crossings.append("%s:%d: includes %s of %s, which %s does not reach through its links"
                                     % (path, line_number, included, target, name))
    for line in crossings:
        print(line)
    if crossings:
        print("include check: %d include(s) across the floors" % len(crossings))
        return 1
    print("include check: the includes of %d libraries point down" % len(modules))
    return 0


if __name__ == "__main__":
    sys.exit(main())
