"""Checks the documentation against the code:

1. every ```cpp block in README.md and docs/*.md is preceded by a comment
   <!-- sample: <path> --> and appears verbatim in that file (which CTest compiles);
2. the run of the quick-start example shown in README.md is what the example prints
   (the suite time is compared as a pattern)."""

import argparse
import glob
import os
import re
import subprocess
import sys

FENCE = re.compile(r"(?:<!-- sample: (?P<path>[^ ]+) -->\n)?```cpp\n(?P<code>.*?)```", re.S)


def check_samples(root):
    problems = []
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    count = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for m in FENCE.finditer(text):
            count += 1
            line = text.count("\n", 0, m.start("code"))
            where = f"{os.path.relpath(page, root)}:{line}"
            if not m.group("path"):
                problems.append(f"{where}: cpp block without a <!-- sample: path --> comment")
                continue
            src = os.path.join(root, m.group("path"))
            if not os.path.isfile(src):
                problems.append(f"{where}: {m.group('path')} does not exist")
                continue
            with open(src, encoding="utf-8") as f:
                if m.group("code") not in f.read():
                    problems.append(f"{where}: block is not a verbatim part of {m.group('path')}")
    return count, problems


def check_quickstart(root, exe):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    m = re.search(r"```\n\$ \./quickstart_tests (?P<args>[^\n]*)\n(?P<out>.*?)```", readme, re.S)
    if not m:
        return ["README.md: no quick-start run shown"]
    env = dict(os.environ)
    for name in ("ORBA_TEST_NOCAPTURE", "ORBA_TEST_THREADS"):
        env.pop(name, None)
    proc = subprocess.run([exe] + m.group("args").split(), capture_output=True, env=env)
    got = proc.stdout.decode("utf-8", "replace")
    got = re.sub(r"finished in \d+\.\d\ds", "finished in 0.00s", got)
    # The run ends with an empty line, which the README leaves out.
    got = got.rstrip("\n") + "\n"
    if got != m.group("out"):
        return [f"README.md: the quick-start run differs:\n--- shown\n{m.group('out')}--- real\n{got}"]
    return []


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--root", required=True)
    p.add_argument("--quickstart", required=True)
    args = p.parse_args()
    count, problems = check_samples(args.root)
    problems += check_quickstart(args.root, args.quickstart)
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"ok: {count} code samples, quick-start output")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
