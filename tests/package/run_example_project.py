"""Configures and builds examples/inventory as a project of its own, which takes orbatest from this
source tree with FetchContent (add_subdirectory underneath), and checks that its tests run, that
orbatest_discover_tests() registered them with CTest, and that orbatest's own harness executable
is not built for a project that only links orbatest. orbatest's sources are compiled as a unity
build: what this test checks is the route, and the unity build halves its compile time (orbatest's
own build compiles every source on its own)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nested  # noqa: E402
from nested import expect  # noqa: E402


def check(args):
    nested.configure_and_build(args, ["-DCMAKE_UNITY_BUILD=ON"])
    env = nested.env_without("ORBA_TEST_NOCAPTURE", "ORBA_TEST_THREADS")

    harness = os.path.join(args.build, "_deps", "orbatest-build", "orbatest")
    expect(not os.path.exists(harness), f"the empty harness was built: {harness}")

    # orbatest's headers are system headers for a project that adds it as a subdirectory.
    include = os.path.realpath(os.path.join(args.source, "..", "..", "include"))
    commands = ""
    for name in (os.path.join("CMakeFiles", "inventory_tests.dir", "flags.make"), "build.ninja"):
        path = os.path.join(args.build, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                commands += f.read()
    expect(f"-isystem {include}" in commands,
           f"{include} is not a system include directory of the tests", commands)

    exe = os.path.join(args.build, "inventory_tests")
    _, out, _ = nested.run([exe, "--test-threads", "2"], env=env)
    expect("test result: ok." in out and " 0 failed; 1 ignored;" in out, "unexpected summary", out)

    status, out, err = nested.run([args.ctest, "--test-dir", args.build, "-j2"], env=env,
                                  check=False)
    expect(status == 0, f"ctest failed with {status}", out, err)
    expect("inventory::tests::adds_and_counts" in out, "ctest did not run the discovered tests",
           out)
    expect("Disabled" in out, "the ignored test is not shown as disabled", out)


if __name__ == "__main__":
    sys.exit(nested.main(check, nested.parser(__doc__).parse_args()))
