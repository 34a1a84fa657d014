#!/usr/bin/env python3
"""A shuffled run without a seed reports the clock seed it used, and passing that seed back with
--shuffle-seed reproduces the run order exactly."""
import argparse
import os
import re
import subprocess
import sys

SEED_LINE = re.compile(rb"^running (\d+) tests \(shuffle seed: (\d+)\)$", re.M)
TEST_LINE = re.compile(rb"^test (\S+) .*\.\.\. ", re.M)


def run(exe, args, extra_env=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBAC_BOOTSTRAP": ""}
    env.update(extra_env or {})
    proc = subprocess.run([exe, "-Z", "unstable-options", "--test-threads", "1"] + args,
                          stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)
    if proc.returncode != 0:
        sys.exit(f"{args}: status {proc.returncode}\n{proc.stdout!r}\n{proc.stderr!r}")
    return proc.stdout


def seed_and_order(out):
    m = SEED_LINE.search(out)
    if not m:
        sys.exit(f"no shuffle seed reported:\n{out.decode(errors='replace')}")
    return int(m.group(1)), int(m.group(2)), TEST_LINE.findall(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(ap.parse_args().bin_dir, "fixture_select_suite")

    plain_order = TEST_LINE.findall(run(exe, []))
    failures = []
    for label, args, env in [("--shuffle", ["--shuffle"], None),
                             ("ORBA_TEST_SHUFFLE=1", [], {"ORBA_TEST_SHUFFLE": "1"})]:
        count, seed, order = seed_and_order(run(exe, args, env))
        if count != len(plain_order) or sorted(order) != sorted(plain_order):
            failures.append(f"{label}: not a permutation of the unshuffled run: {order}")
        again_count, again_seed, again_order = seed_and_order(
            run(exe, ["--shuffle-seed", str(seed)]))
        if (again_count, again_seed, again_order) != (count, seed, order):
            failures.append(f"{label}: seed {seed} gave {order}, passed back it gave "
                            f"seed {again_seed} and {again_order}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
