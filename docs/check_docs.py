"""Checks the documentation against the code:

1. every ```cpp block in README.md and docs/*.md is preceded by a comment
   <!-- sample: <path> --> and appears verbatim in that file (which CTest compiles);
2. the run of the quick-start example shown in README.md is what the example prints
   (the suite time is compared as a pattern);
3. every environment variable the harness reads and every public macro is documented in
   README.md or docs/*.md, and every `ORBA_...` name the documentation mentions exists as one of
   them."""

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


# Read by the harness, but for its own use: set by one orbatest process for another.
INTERNAL_VARIABLES = {
    "ORBA_DEATH_TEST": "names the death test that a death test's child process runs",
}
# A variable is read where its name is a string literal of its own in the sources ("NAME", or
# "NAME=" in the list of variables a death test's child process drops).
VARIABLE_LITERAL = re.compile(
    r'"((?:ORBAC?|TEST|TESTBRIDGE)_[A-Z0-9_]+|XML_OUTPUT_FILE|NO_COLOR|CI|TERM|TERMINFO|'
    r'TERMINFO_DIRS|MSYSCON|HOME)=?"')
DOC_NAME = re.compile(r"\b(ORBAC?_[A-Z0-9_]+)\b")


def read_all(paths):
    text = ""
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            text += f.read() + "\n"
    return text


def check_names(root):
    sources = read_all(glob.glob(os.path.join(root, "src", "**", "*.[ch]pp"), recursive=True) +
                       glob.glob(os.path.join(root, "include", "**", "*.hpp"), recursive=True))
    variables = set(VARIABLE_LITERAL.findall(sources))
    headers = read_all(glob.glob(os.path.join(root, "include", "orbatest", "*.hpp")))
    macros = {m for m in re.findall(r"#\s*define\s+(ORBA_[A-Z0-9_]+)", headers)
              if "_DETAIL_" not in m and not m.endswith("_DETAIL")}
    docs = read_all([os.path.join(root, "README.md")] +
                    sorted(glob.glob(os.path.join(root, "docs", "*.md"))))
    paragraphs = docs.split("\n\n")
    problems = []
    if not variables or not macros:
        return ["no environment variables or macros found in the sources"]

    def documented(name):
        if re.search(r"\b" + re.escape(name) + r"\b", docs):
            return True
        # "`ORBA_CHECK_EQ`, `_NE`, `_LT`": a sibling's suffix in a paragraph naming its family.
        family, _, suffix = name.rpartition("_")
        while family.count("_") >= 1:
            if any(f"`_{suffix}`" in p and f"`{family}_" in p for p in paragraphs):
                return True
            family, _, more = family.rpartition("_")
            suffix = more + "_" + suffix
        return False

    for name in sorted(variables - set(INTERNAL_VARIABLES)):
        if not documented(name):
            problems.append(f"environment variable {name} is read but not documented")
    for name in sorted(macros):
        if not documented(name):
            problems.append(f"macro {name} is not documented")
    for name in sorted(set(DOC_NAME.findall(docs))):
        if name not in variables and name not in macros:
            problems.append(f"the documentation names {name}, which is neither an environment "
                            f"variable the harness reads nor a public macro")
    return problems


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--root", required=True)
    p.add_argument("--quickstart", required=True)
    args = p.parse_args()
    count, problems = check_samples(args.root)
    problems += check_quickstart(args.root, args.quickstart)
    problems += check_names(args.root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if not problems:
        print(f"ok: {count} code samples, quick-start output, variables and macros")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
