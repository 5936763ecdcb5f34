#!/usr/bin/env python3
"""What clang-tidy's verdict on each source file depends on, as one key a file.

    scripts/lint_keys.py BUILD_DIR FILE...

Prints "KEY FILE" for every FILE (a path of the checkout, such as
src/utils/json_text.cpp). The key is a SHA-256 over everything that can
change what clang-tidy says of that file, and nothing else:

- clang-tidy's own version (the line that names it: the rest of what
  `clang-tidy --version` prints names the machine's processor, which differs
  from one machine to the next and changes no verdict);
- the checks (.clang-tidy);
- the file's compile command, with the checkout and the build folder named
  relative to themselves;
- the bytes of the file and of every header it includes, system headers
  too, as the last build saw them (ninja's dependency records): a package
  update that changes no included header changes no key, and one that
  changes a header changes the keys of exactly the files that include it.

A clean clone at another path, or on another machine with the same headers,
computes the same keys.

A file whose key cannot be made (no compile command, no dependency record)
gets the key "-", which matches nothing: it is always checked.
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys


def clang_tidy_version():
    out = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "version" in line:
            return line.strip()
    return out.strip()


def dependency_records(build_dir):
    """Object file -> the files it was compiled from, from ninja's log."""
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True, text=True).stdout
    records = {}
    current = None
    for line in out.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":", 1)[0]
            records[current] = []
        elif current is not None and line.strip():
            records[current].append(line.strip())
    return records


def object_file(entry, build):
    """The object file a compile command writes, relative to the build folder."""
    words = shlex.split(entry["command"]) if "command" in entry else entry.get("arguments", [])
    if "-o" not in words[:-1]:
        return None
    path = os.path.join(entry["directory"], words[words.index("-o") + 1])
    return os.path.relpath(os.path.realpath(path), build)


class Relative:
    """Names the checkout and the build folder relative to themselves, in
    whichever form (real or as given) a text spells them."""

    def __init__(self, checkout_given, build_given):
        pairs = {}
        for given, name in ((build_given, "<build>"), (checkout_given, "<checkout>")):
            for form in (os.path.realpath(given), os.path.abspath(given)):
                pairs[form] = name
        # Longest first, so that a build folder inside the checkout is named
        # as the build folder.
        self.pairs = sorted(pairs.items(), key=lambda p: -len(p[0]))

    def __call__(self, text):
        for form, name in self.pairs:
            text = text.replace(form, name)
        return text


class FileDigests:
    """The SHA-256 of each file's bytes, read once however many sources
    include it."""

    def __init__(self):
        self.known = {}

    def __call__(self, path):
        digest = self.known.get(path)
        if digest is None:
            try:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).digest()
            except OSError:
                digest = b"<missing>"
            self.known[path] = digest
        return digest


def main():
    build_dir = sys.argv[1]
    files = sys.argv[2:]
    build = os.path.realpath(build_dir)
    relative = Relative(".", build_dir)
    digest_of = FileDigests()
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = {os.path.realpath(e["file"]): e for e in json.load(f)}
    deps = dependency_records(build_dir)
    with open(".clang-tidy", "rb") as f:
        common = clang_tidy_version().encode() + b"\0" + f.read()

    for name in files:
        entry = commands.get(os.path.realpath(name))
        key = "-"
        if entry is not None:
            output = object_file(entry, build)
            inputs = deps.get(output) if output else None
            if inputs:
                digest = hashlib.sha256(common)
                digest.update(relative(entry.get("command", " ".join(entry.get("arguments", [])))).encode())
                # Each input once, by the name a reader of the checkout or of
                # the system would give it, in an order no machine changes.
                named = {}
                for path in inputs:
                    real = os.path.realpath(os.path.join(build, path))
                    named[relative(real)] = real
                for shown in sorted(named):
                    digest.update(shown.encode() + b"\0" + digest_of(named[shown]))
                key = digest.hexdigest()
        print(key, name)


if __name__ == "__main__":
    main()
