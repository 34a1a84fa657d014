"""Builds tests/package/consumer against the installed orbatest and checks what it does: tests
run, output of threads that a test starts is captured, ignored tests stay ignored, a custom main()
works, and orbatest_discover_tests() registers one CTest test per orbatest test."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nested  # noqa: E402
from nested import expect  # noqa: E402

THREAD_MARKERS = ("cout from a worker thread", "printf from a worker thread")


def check(args):
    nested.configure_and_build(args)
    env = nested.env_without("ORBA_TEST_NOCAPTURE", "ORBA_TEST_THREADS")
    exe = os.path.join(args.build, "consumer_tests")

    status, out, _ = nested.run([exe, "--test-threads", "2"], env=env)
    expect("test consumer::thread_output ... ok" in out, "thread_output did not pass", out)
    expect("test consumer::not_ready ... ignored, fails until the feature lands" in out,
           "not_ready was not ignored", out)
    expect("3 passed; 0 failed; 1 ignored" in out, "unexpected summary", out)
    for marker in THREAD_MARKERS:
        expect(marker not in out, f"output of a worker thread escaped capture: {marker}", out)

    _, out, _ = nested.run([exe, "--show-output", "--exact", "consumer::thread_output"], env=env)
    for marker in THREAD_MARKERS:
        expect(marker in out, f"captured output lacks {marker}", out)

    status, out, _ = nested.run([exe, "--ignored"], env=env, check=False)
    expect(status == 101, f"--ignored should fail with 101, got {status}", out)

    _, out, _ = nested.run([os.path.join(args.build, "consumer_strict"), "--test-threads", "2"],
                           env=env)
    expect("test result: ok." in out, "the strict build's tests failed", out)

    _, out, _ = nested.run([os.path.join(args.build, "consumer_own_main")], env=env)
    expect(out.startswith("own main\n") and "test own::runs ... ok" in out,
           "custom main did not run its test", out)

    status, out, err = nested.run([args.ctest, "--test-dir", args.build, "-j2",
                                   "--output-on-failure"], env=env, check=False)
    expect(status == 0, f"ctest failed with {status}", out, err)
    for name in ("consumer::adds", "consumer::thread_output", "consumer::sum"):
        expect(f" {name} " in out, f"ctest did not run {name}", out)
    expect("consumer::not_ready" in out and "Disabled" in out,
           "the ignored test is not shown as disabled", out)

    _, out, _ = nested.run([args.ctest, "--test-dir", args.build, "-N", "-L", "consumer"], env=env)
    expect("Total Tests: 4" in out, "discovery did not register 4 tests", out)
    _, out, _ = nested.run([args.ctest, "--test-dir", args.build, "-N", "-R", "^own main: "], env=env)
    expect("Total Tests: 1" in out and "own main: own::runs" in out,
           "the own main() executable was not discovered", out)


if __name__ == "__main__":
    sys.exit(nested.main(check, nested.parser(__doc__).parse_args()))
