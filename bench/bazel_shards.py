#!/usr/bin/env python3
"""Wall time of `bazel test` on a suite of 200 tests that each sleep 10 ms, run as one Bazel
shard and as four (shard_count = 4), with test results never taken from the cache. Prints the
median and minimum of several runs of each; the targets are built first, so the figures hold the
test actions and Bazel's own work around them, not the compiles.

  bench/bazel_shards.py [runs]      # default 5 runs per variant

Needs Bazel and rules_java (Debian: bazel-bootstrap, bazel-rules-java); runs offline with the
repository stand-ins of tests/bazel/stubs. Bazel's output tree lives in a temporary directory that
is removed afterwards. Not a test: the figures depend on the machine and its load.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STUBS = os.path.join(ROOT, "tests", "bazel", "stubs")
TESTS, SLEEP_MS = 200, 10


def write_workspace(path):
    os.makedirs(path)
    with open(os.path.join(path, "WORKSPACE"), "w") as f:
        f.write('workspace(name = "bazel_shards_bench")\n')
    with open(os.path.join(path, "BUILD.bazel"), "w") as f:
        f.write('load("@orbatest//:orbatest.bzl", "orbatest_test")\n\n')
        for shards in (1, 4):
            count = "" if shards == 1 else f"    shard_count = {shards},\n"
            f.write(f'orbatest_test(\n    name = "sleep_{shards}",\n    srcs = ["sleep_test.cpp"],\n'
                    f'{count})\n\n')
    with open(os.path.join(path, "sleep_test.cpp"), "w") as f:
        f.write("#include <chrono>\n#include <thread>\n\n#include \"orbatest/orbatest.hpp\"\n\n")
        f.write("namespace naps {\n\n")
        for i in range(TESTS):
            f.write(f"ORBA_TEST(t{i:03}) {{ std::this_thread::sleep_for("
                    f"std::chrono::milliseconds({SLEEP_MS})); }}\n")
        f.write("\n} // namespace naps\n")


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    bazel = shutil.which("bazel")
    if bazel is None or not os.path.isdir("/usr/share/bazel/rules/java"):
        sys.exit("needs Bazel and rules_java (Debian: bazel-bootstrap, bazel-rules-java)")
    print(f"== machine: {os.uname().sysname} {os.uname().release} {os.uname().machine}; "
          f"{len(os.sched_getaffinity(0))} usable processors")
    print(f"== date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; load before: "
          f"{open('/proc/loadavg').read().split()[:3]}")
    tmp = tempfile.mkdtemp(prefix="orba-bazel-bench-")
    workspace = os.path.join(tmp, "ws")
    write_workspace(workspace)
    startup = [bazel, f"--output_user_root={tmp}/root", "--nohome_rc"]
    flags = [f"--override_repository=orbatest={ROOT}",
             "--override_repository=rules_java=/usr/share/bazel/rules/java",
             f"--override_repository=rules_cc={STUBS}/rules_cc",
             f"--override_repository=remote_coverage_tools={STUBS}/remote_coverage_tools",
             "--symlink_prefix=/", "--repository_cache=", "--nosandbox_debug", "--color=no",
             "--curses=no", "--jobs=2"]
    env = dict(os.environ, HOME=tmp)

    def bazel_run(command, targets, check=True):
        proc = subprocess.run(startup + [command] + flags + targets, cwd=workspace, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if check and proc.returncode != 0:
            sys.exit(f"bazel {command} failed:\n{proc.stdout}\n{proc.stderr}")

    try:
        bazel_run("build", ["//:sleep_1", "//:sleep_4"])
        times = {1: [], 4: []}
        for _ in range(runs):
            for shards in (1, 4):
                start = time.monotonic()
                bazel_run("test", ["--nocache_test_results", f"//:sleep_{shards}"])
                times[shards].append(time.monotonic() - start)
        print(f"\n{TESTS} tests x {SLEEP_MS} ms, `bazel test --nocache_test_results`, "
              f"{runs} runs each, Bazel server warm, targets built:")
        print(f"{'variant':<12}{'median wall':>14}{'min wall':>12}")
        for shards, label in ((1, "1 shard"), (4, "4 shards")):
            t = times[shards]
            print(f"{label:<12}{statistics.median(t) * 1000:>11.0f} ms{min(t) * 1000:>9.0f} ms")
        ratio = statistics.median(times[4]) / statistics.median(times[1])
        print(f"4 shards / 1 shard (medians): {ratio:.2f}")
        print(f"== load after: {open('/proc/loadavg').read().split()[:3]}")
    finally:
        subprocess.run(startup + ["shutdown"], cwd=workspace, env=env, capture_output=True)
        for dirpath, dirnames, _ in os.walk(tmp):
            for d in dirnames:
                p = os.path.join(dirpath, d)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
