#!/usr/bin/env python3
"""Runs a mixed suite whose tests end their process (abort(), a crash in a thread they start,
exit(0) and _exit(0)) beside passing neighbours, 100 times with `--test-threads 8` in a supervised
run (the default), JSON format, and checks every run: each test is reported exactly once, with
its own status, cause and output (what a test that ends its process printed before, a bare
_exit(0) included), the event stream is valid JSON from start to end, the summary counts
agree, standard error is empty and the status is 101. A lost, doubled or wrong result, a hang
(time limit) or a crash of the harness fails the script.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

RUNS = 100
SANITIZED_RUNS = 10
EXPECTED = {
    "ends::aborts": ("failed", "the test's process received signal SIGABRT (aborted)"),
    "ends::exits_quietly": ("failed", "the test ended the process with exit(0)"),
    "ends::ok_after": ("ok", None),
    "ends::segfaults_in_a_thread":
        ("failed", "the test's process received signal SIGSEGV (segmentation fault)"),
    "hangs::quick": ("ok", None),
    "neighbours::a": ("ok", None),
    "neighbours::b": ("ok", None),
    "neighbours::c": ("ok", None),
}
# What each failing test printed before it ended its process.
OUTPUT = {
    "ends::aborts": "printed before abort()\n",
    "ends::exits_quietly": "printed before _exit(0)\n",
    "ends::segfaults_in_a_thread": "starting a thread that crashes\n",
}
ARGS = ["--test-threads", "8", "-Z", "unstable-options", "--format", "json",
        "ends::", "neighbours::", "hangs::quick"]


def check_run(exe, sanitized):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBAC_BOOTSTRAP": "1"}
    proc = subprocess.run([exe] + ARGS, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          timeout=120)
    problems = []
    if proc.returncode != 101:
        problems.append(f"status {proc.returncode}")
    # A sanitizer runtime reports a crash itself, on standard error, and ends the process its way.
    if proc.stderr and not sanitized:
        problems.append(f"stderr {proc.stderr!r}")
    results = {}
    events = []
    for line in proc.stdout.decode().splitlines():
        try:
            events.append(json.loads(line))
        except ValueError:
            problems.append(f"not a JSON line: {line!r}")
    for e in events:
        if e.get("type") == "test" and e.get("event") in ("ok", "failed"):
            message = None if sanitized and e["event"] == "failed" else e.get("message")
            results.setdefault(e["name"], []).append((e["event"], message))
            if not sanitized and e["event"] == "failed" and e.get("stdout") != OUTPUT.get(e["name"]):
                problems.append(f"{e['name']}: output {e.get('stdout')!r}")
    for name, want in EXPECTED.items():
        if sanitized and want[0] == "failed":
            want = (want[0], None)
        got = results.get(name, [])
        if got != [want]:
            problems.append(f"{name}: {got}, expected [{want}]")
    extra = sorted(set(results) - set(EXPECTED))
    if extra:
        problems.append(f"unexpected tests {extra}")
    if not events or events[-1].get("type") != "suite" or events[-1].get("passed") != 5 \
            or events[-1].get("failed") != 3:
        problems.append(f"summary {events[-1] if events else None}")
    return problems, proc.stdout.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.bin_dir, "fixture_supervise_suite")
    image = open(exe, "rb").read()
    sanitized = b"libasan.so" in image or b"libtsan.so" in image
    runs = int(os.environ.get("ORBA_STRESS_RUNS", SANITIZED_RUNS if sanitized else RUNS))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for i, (problems, out) in enumerate(pool.map(lambda _: check_run(exe, sanitized), range(runs))):
            if problems:
                failed += 1
                if failed <= 3:
                    print(f"run {i + 1}:")
                    for p in problems:
                        print("  " + p)
                    print(out)
    print(f"{runs - failed} of {runs} runs reported every test once with its own status")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
