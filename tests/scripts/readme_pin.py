#!/usr/bin/env python3
"""The commit that the README's FetchContent example pins is one of orbatest's own commits (an
ancestor of the checked-out one) and holds every public header the README includes, so that the
example, pasted, builds the README's own code. Exits 77 outside a full git checkout."""
import argparse
import os
import re
import subprocess
import sys

SKIP = 77
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def git(*args):
    return subprocess.run(["git", "-C", ROOT, *args], capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir")  # given to every script test; not needed here
    ap.parse_args()
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    pins = re.findall(r"FetchContent_Declare\(orbatest\s+GIT_REPOSITORY [^\n]*\n\s*GIT_TAG "
                      r"([0-9a-f]+)\)", readme)
    if len(pins) != 1 or len(pins[0]) != 40:
        print(f"README.md: expected one FetchContent pin with a full commit hash, found {pins}")
        return 1
    pin = pins[0]
    inside = git("rev-parse", "--is-inside-work-tree")
    if inside.returncode != 0 or inside.stdout.strip() != "true":
        print("SKIP: not a git checkout")
        return SKIP
    if git("rev-parse", "--is-shallow-repository").stdout.strip() == "true":
        print("SKIP: a shallow clone does not hold the history to look the pin up in")
        return SKIP
    failures = []
    if git("cat-file", "-e", pin + "^{commit}").returncode != 0:
        failures.append(f"the pinned commit {pin} is not in the repository")
    elif git("merge-base", "--is-ancestor", pin, "HEAD").returncode != 0:
        failures.append(f"the pinned commit {pin} is not in the history of HEAD")
    else:
        headers = sorted(set(re.findall(r"#include [<\"](orbatest/[a-z_/]+\.hpp)[>\"]", readme)) |
                         set(re.findall(r"`<?(orbatest/[a-z_/]+\.hpp)>?`", readme)))
        if not headers:
            failures.append("README.md names no header")
        for header in headers:
            if git("cat-file", "-e", f"{pin}:include/{header}").returncode != 0:
                failures.append(f"the pinned commit {pin} has no include/{header}")
    for f in failures:
        print(f)
    if failures:
        return 1
    print(f"README pin {pin} checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
