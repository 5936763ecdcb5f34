#!/usr/bin/env python3
"""What clang-tidy's verdict on each source file depends on, as one key a file.

    scripts/lint_keys.py BUILD_DIR FILE...

Prints "KEY FILE" for every FILE (a path of the checkout, such as
src/utils/json_text.cpp). The key is a SHA-256 over everything that can
change what clang-tidy says of that file: the versions of clang-tidy and of
the libraries whose headers the program includes, the checks (.clang-tidy),
the file's compile command, and the bytes of the file and of every header of
the checkout (src/ and the build's generated headers) it includes, as the
last build saw them (ninja's dependency records). Paths are taken relative to
the checkout and the build folder, so a clean clone elsewhere computes the
same keys.

A file whose key cannot be made (no compile command, no dependency record)
gets the key "-", which matches nothing: it is always checked.
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys

# The packages whose headers the program's sources include.
HEADER_PACKAGES = ["clang-tidy-14", "qt6-base-dev", "nlohmann-json3-dev", "libcurl4-openssl-dev",
                   "qtkeychain-qt6-dev", "libstdc++-12-dev"]


def tool_versions():
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package}=${Version}\n"] + HEADER_PACKAGES,
                         capture_output=True, text=True).stdout
    tidy = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True).stdout
    return out + tidy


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


def main():
    build_dir = sys.argv[1]
    files = sys.argv[2:]
    checkout = os.path.realpath(".")
    build = os.path.realpath(build_dir)
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = {os.path.realpath(e["file"]): e for e in json.load(f)}
    deps = dependency_records(build_dir)
    with open(".clang-tidy", "rb") as f:
        common = tool_versions().encode() + f.read()

    def relative(text):
        return text.replace(build, "<build>").replace(checkout, "<checkout>")

    for name in files:
        entry = commands.get(os.path.realpath(name))
        key = "-"
        if entry is not None:
            output = object_file(entry, build)
            inputs = deps.get(output) if output else None
            if inputs:
                digest = hashlib.sha256(common)
                digest.update(relative(entry.get("command", " ".join(entry.get("arguments", [])))).encode())
                for path in sorted(set(inputs)):
                    real = os.path.realpath(os.path.join(build, path))
                    if not (real.startswith(checkout + os.sep) or real.startswith(build + os.sep)):
                        continue  # a system header: its package's version is in the key
                    digest.update(relative(real).encode() + b"\0")
                    try:
                        with open(real, "rb") as f:
                            digest.update(f.read())
                    except OSError:
                        digest.update(b"<missing>")
                key = digest.hexdigest()
        print(key, name)


if __name__ == "__main__":
    main()
