#!/usr/bin/env python3
"""Tests that set buffering modes, leave partial lines or print from thread_local destructors,
run all at once (fixture_capture_edges, JSON, 8 threads, a few times): each test's output is
exactly its own, as in the serial golden case capture_edges_json.
"""
import argparse
import json
import os
import subprocess
import sys

EXPECTED = {
    "capture_edges::full_buffering": "MINE\nA-PARTIAL-NO-NEWLINEError: fails\n",
    "capture_edges::every_buffering_call":
        "B-OUTPUT to a stderr with a small buffer after setlinebuf\nError: fails\n",
    "capture_edges::follows_buffering": "only mine\nError: fails\n",
    "capture_edges::forked_child_stderr": "parent before\nparent after\nError: fails\n",
    "capture_edges::thread_local_destructor":
        "body\nError: fails\nthread_local destroyed\nthrough cerr too\n",
    "capture_edges::thread_local_destructor_passing": "thread_local destroyed\nthrough cerr too\n",
    "capture_edges::cancel_printing_threads": None,  # passes; its output is not checked
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_capture_edges")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBAC_BOOTSTRAP": ""}
    failures = []
    for attempt in range(5):
        proc = subprocess.run([exe, "--test-threads", "8", "--skip", "forked_child_stdout",
                               "--show-output", "-Z", "unstable-options", "--format", "json"],
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        seen = {}
        for line in proc.stdout.decode().splitlines():
            event = json.loads(line)
            if event.get("type") == "test" and event.get("event") in ("ok", "failed"):
                seen[event["name"]] = event.get("stdout", "")
        if proc.returncode != 101 or set(seen) != set(EXPECTED):
            failures.append(f"run {attempt}: status {proc.returncode}, tests {sorted(seen)}")
        for name, output in EXPECTED.items():
            if output is not None and seen.get(name) != output:
                failures.append(f"run {attempt}: {name} printed {seen.get(name)!r}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
