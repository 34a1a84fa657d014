#!/usr/bin/env python3
"""What a test printed before it ended its process with _exit(), seen through the supervisor's
shared output tails: a test that printed 1.5 MiB shows the last MiB exactly, after one line that
counts the bytes left out, and a thread the test started has its output shown too; pretty and
JSON formats, serial and parallel runs.
"""
import argparse
import json
import os
import subprocess
import sys

LINES = 24576
LINE = 64
KEPT = 1024 * 1024


def expected_big():
    text = "".join("line %08d of a long output before _exit%s\n" % (i, " " * 20)
                   for i in range(LINES))
    assert len(text) == LINES * LINE
    dropped = len(text) - KEPT
    return f"[{dropped} earlier bytes left out]\n" + text[dropped:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()
    exe = os.path.join(args.bin_dir, "fixture_supervise_tail")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBAC_BOOTSTRAP": "1"}
    want = {
        "tail::prints_a_lot_then_exits": (expected_big(), "the test ended the process with exit(3)"),
        "tail::a_thread_prints_then_exits": ("printed by a thread the test started\n",
                                             "the test ended the process with exit(4)"),
    }
    problems = []
    for threads in ("1", "3"):
        proc = subprocess.run([exe, "--test-threads", threads, "-Z", "unstable-options",
                               "--format", "json"], stdin=subprocess.DEVNULL,
                              capture_output=True, env=env, timeout=120)
        label = f"--test-threads {threads}"
        if proc.returncode != 101:
            problems.append(f"{label}: status {proc.returncode}, stderr {proc.stderr[-300:]!r}")
        results = {}
        for line in proc.stdout.decode().splitlines():
            event = json.loads(line)
            if event.get("type") == "test" and event.get("event") in ("ok", "failed"):
                results.setdefault(event["name"], []).append(event)
        for name, (stdout, message) in want.items():
            got = results.get(name, [])
            if len(got) != 1 or got[0]["event"] != "failed":
                problems.append(f"{label}: {name}: {[e.get('event') for e in got]}")
                continue
            if got[0].get("message") != message:
                problems.append(f"{label}: {name}: message {got[0].get('message')!r}")
            if got[0].get("stdout") != stdout:
                shown = got[0].get("stdout") or ""
                problems.append(f"{label}: {name}: output of {len(shown)} bytes, starting "
                                f"{shown[:80]!r}, expected {len(stdout)} bytes")
        if [e["event"] for e in results.get("tail::passes", [])] != ["ok"]:
            problems.append(f"{label}: tail::passes: {results.get('tail::passes')}")
    # The pretty report shows the same bytes.
    proc = subprocess.run([exe, "--test-threads", "1", "tail::prints"], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env, timeout=120)
    if expected_big() + "note: the test ended the process with exit(3)\n" not in proc.stdout.decode():
        problems.append("pretty: the output or the note differs")
    for p in problems:
        print(p)
    print("the tails showed what each test printed" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
