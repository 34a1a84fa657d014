#!/usr/bin/env python3
"""Runs the CI recipes of the documentation as written.

Every ```yaml and ```groovy block of docs/*.md is a recipe (GitHub Actions, GitLab CI or a Jenkins
pipeline), and so is a Jenkins `sh '...'` step quoted in the text. Each shell line of each recipe
is run with bash, in a project that builds examples/inventory as `build/my_tests` against the
installed orbatest, with the variables its CI system sets: once per matrix shard, GitLab node or
Jenkins axis value. Every line must succeed (the inventory suite passes), and every report a recipe
hands to its CI system must exist, be valid against the JUnit schema and, over the shards of one
recipe, name every test exactly once. Only GitLab's package installation (`apt-get` in a
`before_script`) is not run: it provisions the job's image.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SCHEMA = os.path.join(ROOT, "tests", "formats", "schema", "junit-ci.xsd")

PROJECT_CMAKE = """cmake_minimum_required(VERSION 3.25)
project(ci_recipes LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(orbatest CONFIG REQUIRED)
add_library(inventory src/inventory.cpp)
target_include_directories(inventory PUBLIC include)
add_executable(my_tests tests/inventory_test.cpp)
target_link_libraries(my_tests PRIVATE inventory orbatest::main)
"""


class Recipe:
    """One CI job, started once per instance (a matrix shard, a GitLab node, a Jenkins axis value),
    each in a workspace of its own: every step runs in every instance, with the instance's
    variables, and the reports are read after each instance."""

    def __init__(self, where, instances):
        self.where = where
        self.instances = instances  # [(variables for the shell, expansion of the recipe's text)]
        self.steps = []  # (command, step variables); both still to be expanded
        self.reports = []  # paths still to be expanded


def blocks(text):
    """(language, first line number, body) of every fenced block."""
    for m in re.finditer(r"^```(\w*)\n(.*?)^```", text, re.S | re.M):
        yield m.group(1), text.count("\n", 0, m.start()) + 1, m.group(2)


def indent(line):
    return len(line) - len(line.lstrip(" "))


def github_recipe(where, body, workspace):
    shards = re.search(r"^\s*shard: \[([^\]]*)\]", body, re.M)
    values = [v.strip() for v in shards.group(1).split(",")] if shards else [""]

    def expansion(shard):
        # Actions replaces its expressions before the shell or the step's environment sees them.
        return lambda text: (text.replace("${{ github.workspace }}", workspace)
                             .replace("${{ matrix.shard }}", shard))

    recipe = Recipe(where, [({}, expansion(v)) for v in values])
    lines = body.split("\n")
    i = 0
    step_env = {}
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("- "):
            step_env = {}
        if stripped == "env:":
            level = indent(line)
            i += 1
            while i < len(lines) and indent(lines[i]) > level and lines[i].strip():
                key, _, value = lines[i].strip().partition(":")
                step_env[key] = value.strip()
                i += 1
            continue
        m = re.match(r"\s*(?:- )?run: (.*)$", line)
        if m:
            level = indent(line)
            if m.group(1) == "|":
                i += 1
                command = []
                while i < len(lines) and (indent(lines[i]) > level or not lines[i].strip()):
                    command.append(lines[i].strip())
                    i += 1
                command = "\n".join(c for c in command if c)
            else:
                command = m.group(1)
                i += 1
            recipe.steps.append((command, dict(step_env)))
            continue
        m = re.match(r"\s*path: (.*\.xml)$", line)
        if m:
            recipe.reports.append(m.group(1))
        i += 1
    return recipe


def gitlab_recipe(where, body, workspace):
    parallel = re.search(r"^\s*parallel: (\d+)", body, re.M)
    nodes = ([{"CI_NODE_INDEX": str(n), "CI_NODE_TOTAL": parallel.group(1)}
              for n in range(1, int(parallel.group(1)) + 1)] if parallel else [{}])
    recipe = Recipe(where, [(dict(node, CI_PROJECT_DIR=workspace), lambda t: t)
                            for node in nodes])
    section = None
    script = []
    for line in body.split("\n"):
        stripped = line.strip()
        if re.match(r"^\s*[a-z_]+:", line) and not stripped.startswith("- "):
            section = stripped.split(":")[0]
        elif stripped.startswith("- ") and section in ("before_script", "script"):
            command = stripped[2:]
            if section == "before_script" and command.startswith("apt-get"):
                continue  # provisions the job's image
            script.append(command)
        m = re.match(r"\s*junit: (.*)$", line)
        if m:
            recipe.reports.append(m.group(1).strip())
    # GitLab runs a job's script lines in one shell: an export holds for the lines after it.
    recipe.steps.append(("set -e\n" + "\n".join(script), {}))
    return recipe


def sh_commands(text):
    return [m.group(2) for m in re.finditer(r"""\bsh (['"])(.*?)\1""", text)]


def jenkins_recipe(where, body):
    values = re.search(r"values ((?:'[^']*'(?:, )?)+)", body)
    shards = re.findall(r"'([^']*)'", values.group(1)) if values else []
    instances = ([({"SHARD": s}, lambda t, s=s: t.replace("${env.SHARD}", s)) for s in shards]
                 if shards else [({}, lambda t: t)])
    recipe = Recipe(where, instances)
    for command in sh_commands(body):
        recipe.steps.append((command, {}))
    for m in re.finditer(r"""\bjunit (['"])(.*?)\1""", body):
        recipe.reports.append(m.group(2))
    return recipe


def recipes(docs, workspace):
    found = []
    for path in sorted(glob.glob(os.path.join(docs, "*.md"))):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        name = os.path.relpath(path, ROOT)
        outside = text
        for lang, line, body in blocks(text):
            outside = outside.replace(body, "")
            where = f"{name}:{line}"
            if lang == "yaml" and "runs-on:" in body:
                found.append(github_recipe(where, body, workspace))
            elif lang == "yaml" and "script:" in body:
                found.append(gitlab_recipe(where, body, workspace))
            elif lang == "groovy":
                found.append(jenkins_recipe(where, body))
        # A Jenkins step quoted in the text, with the report its `junit` step reads.
        for command in sh_commands(outside):
            recipe = Recipe(f"{name} (text)", [({}, lambda t: t)])
            recipe.steps.append((command, {}))
            report = re.search(r"XML_OUTPUT_FILE=(\S+)|> (\S+\.xml)", command)
            recipe.reports.append(report.group(1) or report.group(2))
            found.append(recipe)
    return found


def testcases(report):
    root = ET.parse(report).getroot()
    return [c.get("classname") + "::" + c.get("name") for c in root.iter("testcase")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--prefix", required=True, help="where orbatest is installed")
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--cxx-flags", default="")
    ap.add_argument("--work", required=True)
    args = ap.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    project = os.path.join(args.work, "project")
    example = os.path.join(ROOT, "examples", "inventory")
    for part in ("src", "include", "tests"):
        shutil.copytree(os.path.join(example, part), os.path.join(project, part))
    with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(PROJECT_CMAKE)

    base_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": args.work,
                "LANG": "C.UTF-8", "CXX": args.cxx, "CXXFLAGS": args.cxx_flags,
                "CMAKE_PREFIX_PATH": args.prefix, "GITHUB_WORKSPACE": project,
                "CI_PROJECT_DIR": project}
    failures = []
    found = recipes(os.path.join(ROOT, "docs"), project)
    runs_tests = sum(1 for r in found if any("my_tests" in c for c, _ in r.steps))
    if runs_tests < 4:
        failures.append(f"only {runs_tests} recipes found that run the tests")
    xmllint = shutil.which("xmllint")
    exe = os.path.join(project, "build", "my_tests")
    all_tests = None
    ignored = set()
    for recipe in found:
        seen = []
        for variables, expand in recipe.instances:
            # Each instance starts without the reports of the others.
            for old in glob.glob(os.path.join(project, "*.xml")):
                os.remove(old)
            for command, step_env in recipe.steps:
                env = dict(base_env, **variables)
                env.update({k: expand(v) for k, v in step_env.items()})
                proc = subprocess.run(["bash", "-e", "-c", expand(command)], cwd=project, env=env,
                                      capture_output=True, timeout=900)
                if proc.returncode != 0:
                    failures.append(f"{recipe.where}: `{expand(command)}` with {variables} exited "
                                    f"with {proc.returncode}\n{proc.stdout.decode()}"
                                    f"{proc.stderr.decode()}")
            if all_tests is None and os.path.exists(exe):
                def listed(*extra):
                    out = subprocess.run([exe, "--list", *extra], env=base_env,
                                         capture_output=True, text=True).stdout
                    return {l.rsplit(": ", 1)[0] for l in out.splitlines()
                            if l.endswith((": test", ": benchmark"))}
                all_tests = listed()
                ignored = listed("--ignored")
            for report in recipe.reports:
                path = os.path.join(project, expand(report).replace("$CI_PROJECT_DIR/", ""))
                if not os.path.exists(path):
                    failures.append(f"{recipe.where}: no report {expand(report)} ({variables})")
                    continue
                if xmllint:
                    check = subprocess.run([xmllint, "--noout", "--schema", SCHEMA, path],
                                           capture_output=True)
                    if check.returncode != 0:
                        failures.append(f"{recipe.where}: {report} is not valid: "
                                        f"{check.stderr!r}")
                seen += testcases(path)
        # Over the instances of a sharded job, every test once. Ignored tests are in
        # XML_OUTPUT_FILE reports, not in the output of `--format junit`.
        if recipe.reports and all_tests is not None and (
                len(seen) != len(set(seen)) or not all_tests - ignored <= set(seen) <= all_tests):
            failures.append(f"{recipe.where}: the reports name {sorted(seen)}, the suite has "
                            f"{sorted(all_tests)}")
        print(f"{recipe.where}: {len(recipe.instances)} jobs of {len(recipe.steps)} steps, "
              f"{len(recipe.reports)} reports each")
    for f in failures:
        print("FAIL:", f)
    if not xmllint:
        print("xmllint is not installed (Debian package libxml2-utils): reports not validated")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
