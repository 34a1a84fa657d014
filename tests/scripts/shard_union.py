#!/usr/bin/env python3
"""Sharding as a test runner uses it: for several registries and every total from 1 to 7, the
shards of a run (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX) together run exactly the tests of the
unsharded run, each exactly once, the shard sizes and filtered-out counts add up, and a shard
holds the same tests whether or not the run is shuffled."""
import argparse
import json
import os
import subprocess
import sys

TOTALS = range(1, 8)
# (executable, arguments selecting the tests); every selection is sharded after filtering.
REGISTRIES = [
    ("fixture_select_suite", []),
    ("fixture_select_suite", ["a"]),
    ("fixture_run_basic", []),
    ("fixture_eco_names", []),
    ("fixture_runner_suite", ["--skip", "ends_process::"]),
]


def run(exe, args, shard=None):
    """Runs one executable with the JSON event stream; returns (names in result order, the
    suite's test_count, its filtered_out)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBAC_BOOTSTRAP": ""}
    if shard is not None:
        env["TEST_TOTAL_SHARDS"], env["TEST_SHARD_INDEX"] = str(shard[1]), str(shard[0])
    command = [exe, "--test-threads", "2", "-Z", "unstable-options", "--format", "json"] + args
    proc = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=120)
    if proc.returncode not in (0, 101) or proc.stderr:
        sys.exit(f"{command} shard {shard}: status {proc.returncode}\n{proc.stderr!r}")
    names, count, filtered_out = [], None, None
    for line in proc.stdout.decode("utf-8").splitlines():
        event = json.loads(line)
        if event["type"] == "suite" and event["event"] == "started":
            count = event["test_count"]
        elif event["type"] == "suite":
            filtered_out = event["filtered_out"]
        elif event["type"] == "bench" or event["event"] != "started":
            names.append(event["name"])
    return names, count, filtered_out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    bin_dir = ap.parse_args().bin_dir
    failures = []
    for exe_name, args in REGISTRIES:
        exe = os.path.join(bin_dir, exe_name)
        label = " ".join([exe_name] + args)
        whole, whole_count, whole_filtered = run(exe, args)
        registry_size = whole_count + whole_filtered
        if not whole:
            failures.append(f"{label}: the unsharded run selects nothing")
        for total in TOTALS:
            seen = []
            for index in range(total):
                names, count, filtered_out = run(exe, args, (index, total))
                if count != len(names) or filtered_out != registry_size - count:
                    failures.append(f"{label} shard {index}/{total}: {count} announced, "
                                    f"{len(names)} ran, {filtered_out} filtered out of "
                                    f"{registry_size}")
                if abs(count - len(whole) / total) >= 1:
                    failures.append(f"{label} shard {index}/{total}: unbalanced, {count} tests")
                seen += names
            if sorted(seen) != sorted(whole):
                failures.append(f"{label}, {total} shards: ran {sorted(seen)}\n"
                                f"  instead of {sorted(whole)}")
        # The shard is chosen before the shuffle: the same tests, in another order.
        for total, index in [(3, 1), (2, 0)]:
            plain, _, _ = run(exe, args, (index, total))
            shuffled, _, _ = run(exe, args + ["--shuffle-seed", "7"], (index, total))
            if sorted(plain) != sorted(shuffled):
                failures.append(f"{label} shard {index}/{total}: shuffled {shuffled}, "
                                f"unshuffled {plain}")
    for f in failures:
        print(f)
    print(f"{len(REGISTRIES)} selections checked over totals 1 to 7")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
