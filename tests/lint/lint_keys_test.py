#!/usr/bin/env python3
"""The lint's keys (scripts/lint_keys.py) change when, and only when, what
clang-tidy reads changes.

A small project of two sources is built with Ninja: one includes a header of
its own and a "system" header (-isystem, outside the project), the other
only a second system header. Its keys are computed:

- again in a clone at another path, on a "machine" whose header packages
  report other versions and whose clang-tidy names another processor: the
  same keys;
- after one system header's bytes change: the key of exactly the file that
  includes it;
- with another clang-tidy version: every key.

    lint_keys_test.py REPO
"""
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.realpath(sys.argv[1])
LINT_KEYS = os.path.join(REPO, "scripts", "lint_keys.py")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def fake_tools(folder, tidy_version, cpu, package_version):
    """A clang-tidy and a dpkg-query that answer as another machine's would."""
    write(os.path.join(folder, "clang-tidy"),
          "#!/bin/sh\nprintf 'Debian LLVM version %s\\n  Optimized build.\\n  Host CPU: %s\\n'\n"
          % (tidy_version, cpu))
    write(os.path.join(folder, "dpkg-query"), "#!/bin/sh\necho 'libcurl4-openssl-dev=%s'\n" % package_version)
    for tool in ("clang-tidy", "dpkg-query"):
        os.chmod(os.path.join(folder, tool), 0o755)


def make_project(root, system):
    write(os.path.join(root, "CMakeLists.txt"),
          "cmake_minimum_required(VERSION 3.25)\nproject(keys CXX)\n"
          "set(CMAKE_EXPORT_COMPILE_COMMANDS ON)\n"
          "add_library(keys STATIC src/a.cpp src/b.cpp)\n"
          "target_include_directories(keys SYSTEM PRIVATE \"%s\")\n"
          "target_include_directories(keys PRIVATE src)\n" % system)
    write(os.path.join(root, ".clang-tidy"), "Checks: 'bugprone-*'\n")
    write(os.path.join(root, "src", "own.h"), "inline int own() { return 1; }\n")
    write(os.path.join(root, "src", "a.cpp"), '#include <sys_a.h>\n#include "own.h"\nint a() { return sys_a() + own(); }\n')
    write(os.path.join(root, "src", "b.cpp"), "#include <sys_b.h>\nint b() { return sys_b(); }\n")


def build(root):
    subprocess.run(["cmake", "-G", "Ninja", "-S", root, "-B", os.path.join(root, "build")], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(root, "build")], check=True, stdout=subprocess.DEVNULL)


def keys(root, tools):
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
    out = subprocess.run([sys.executable, LINT_KEYS, "build", "src/a.cpp", "src/b.cpp"], cwd=root, env=env,
                         check=True, capture_output=True, text=True).stdout
    found = dict(reversed(line.split(" ", 1)) for line in out.strip().splitlines())
    for name, key in found.items():
        assert key != "-", "no key made for " + name
    return found


def expect(what, condition):
    print(("ok   " if condition else "FAIL ") + what)
    return condition


def main():
    work = tempfile.mkdtemp(prefix="lint-keys-test.")
    try:
        system = os.path.join(work, "system-include")
        write(os.path.join(system, "sys_a.h"), "inline int sys_a() { return 2; }\n")
        write(os.path.join(system, "sys_b.h"), "inline int sys_b() { return 3; }\n")
        here_tools = os.path.join(work, "tools-here")
        there_tools = os.path.join(work, "tools-there")
        fake_tools(here_tools, "14.0.6", "znver3", "7.88.1-10+deb12u14")
        fake_tools(there_tools, "14.0.6", "skylake-avx512", "7.88.1-10+deb12u15")

        first = os.path.join(work, "checkout")
        make_project(first, system)
        build(first)
        before = keys(first, here_tools)

        clone = os.path.join(work, "elsewhere", "clone")
        shutil.copytree(first, clone, ignore=shutil.ignore_patterns("build"))
        build(clone)
        ok = expect("a clone at another path, with other package versions and processor: the same keys",
                    keys(clone, there_tools) == before)

        write(os.path.join(system, "sys_b.h"), "inline int sys_b() { return 4; }\n")
        build(first)
        after = keys(first, here_tools)
        ok &= expect("a system header's bytes changed: the key of the file that includes it changes",
                     after["src/b.cpp"] != before["src/b.cpp"])
        ok &= expect("a system header's bytes changed: the other file keeps its key",
                     after["src/a.cpp"] == before["src/a.cpp"])

        newer_tools = os.path.join(work, "tools-newer")
        fake_tools(newer_tools, "15.0.7", "znver3", "7.88.1-10+deb12u14")
        newer = keys(first, newer_tools)
        ok &= expect("another clang-tidy version: every key changes",
                     all(newer[name] != after[name] for name in after))
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
