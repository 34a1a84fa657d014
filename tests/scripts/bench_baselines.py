#!/usr/bin/env python3
"""Saved benchmark baselines through the real executable: a benchmark made 30 % slower (more work
behind BENCH_FIXTURE_SLOWER) is "regressed" against its saved baseline in every one of 10 runs,
while the unchanged one is "no change" in at least 9 of them; the pretty and terse formats keep the
bench line and add the change line; the regression gate fails and passes the run accordingly; a
benchmark missing from the baseline says so; and damaged or foreign files in the baseline's folder,
a missing baseline and bad variables give a clear error, never a crash.

Measurements are kept short (ORBA_BENCH_TIME); `--figures` prints how often each verdict came."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUNS = 10
BASE_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
            "ORBAC_BOOTSTRAP": "1", "ORBA_BENCH_TIME": "0.1"}


def run(exe, cwd, env, args=(), json_format=True):
    """Runs the benchmarks of the fixture; returns (status, stdout, stderr)."""
    command = [exe, "--bench", "--test-threads", "1"]
    if json_format:
        command += ["-Z", "unstable-options", "--format", "json"]
    proc = subprocess.run(command + list(args), cwd=cwd, env={**BASE_ENV, **env},
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), \
        proc.stderr.decode("utf-8", "replace")


def bench_events(stdout):
    return {e["name"]: e for e in map(json.loads, stdout.splitlines()) if e["type"] == "bench"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--figures", action="store_true")
    options = ap.parse_args()
    exe = os.path.abspath(os.path.join(options.bin_dir, "fixture_bench_baseline_suite"))
    failures = []
    work = tempfile.mkdtemp(prefix="orbatest-baselines-")
    try:
        # Without --bench the variables do nothing: benchmarks run once as tests.
        proc = subprocess.run([exe, "--test-threads", "1"], cwd=work,
                              env={**BASE_ENV, "ORBA_BENCH_SAVE": "main"},
                              capture_output=True, timeout=60)
        if proc.returncode != 0 or os.path.exists(os.path.join(work, ".orbatest-bench")):
            failures.append("a run without --bench saved samples or failed")

        status, out, err = run(exe, work, {"ORBA_BENCH_SAVE": "main"})
        folder = os.path.join(work, ".orbatest-bench", "main")
        saved = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if status != 0 or saved != ["work::steady.samples", "work::tunable.samples"]:
            sys.exit(f"saving: status {status}, files {saved}\n{err}")
        with open(os.path.join(folder, "work::steady.samples")) as f:
            head = f.read().splitlines()[:8]
        for key in ("name work::steady", "cpu ", "compiler ", "build ", "date ", "iterations ",
                    "samples "):
            if not any(line.startswith(key) for line in head):
                failures.append(f"the samples file lacks '{key}': {head}")
        if any("baseline" in e or "verdict" in e for e in bench_events(out).values()):
            failures.append(f"a run without a baseline has comparison members:\n{out}")

        # The comparisons: the slowed benchmark and the unchanged one, RUNS times.
        verdicts = {"work::tunable": [], "work::steady": []}
        changes = []
        for _ in range(RUNS):
            status, out, err = run(exe, work, {"ORBA_BENCH_BASELINE": "main",
                                               "BENCH_FIXTURE_SLOWER": "1"})
            events = bench_events(out)
            if status != 0 or set(events) != set(verdicts):
                sys.exit(f"comparing: status {status}\n{out}{err}")
            for name, e in events.items():
                verdicts[name].append(e["verdict"])
                if not (e["change_low"] <= e["change"] <= e["change_high"]) or \
                        not 0 <= e["p_value"] <= 1 or e["baseline"] != "main":
                    failures.append(f"inconsistent comparison: {e}")
            changes.append(events["work::tunable"]["change"])
        regressed = verdicts["work::tunable"].count("regressed")
        unchanged = verdicts["work::steady"].count("no change")
        if options.figures:
            print(f"30% slower: regressed {regressed}/{RUNS}, changes "
                  f"{', '.join(f'{c:+.1%}' for c in changes)}")
            print(f"unchanged: no change {unchanged}/{RUNS}, verdicts {verdicts['work::steady']}")
        if regressed != RUNS:
            failures.append(f"30% slower: regressed in {regressed} of {RUNS} runs: "
                            f"{verdicts['work::tunable']}")
        if unchanged < RUNS - 1:
            failures.append(f"unchanged: no change in {unchanged} of {RUNS} runs: "
                            f"{verdicts['work::steady']}")

        # Pretty and terse: the bench line as ever, then the change line.
        bench_line = r"test work::tunable \.\.\. bench: +[0-9,]+\.[0-9]{2} ns/iter \(\+/- [0-9,]+\.[0-9]{2}\)\n"
        change_line = r"change: [+-][0-9]+\.[0-9]{2}% \[[+-][0-9]+\.[0-9]{2}% [+-][0-9]+\.[0-9]{2}%\] regressed\n"
        for args in ([], ["-q"]):
            status, out, err = run(exe, work, {"ORBA_BENCH_BASELINE": "main",
                                               "BENCH_FIXTURE_SLOWER": "1"}, args, False)
            if status != 0 or not re.search(bench_line + change_line, out):
                failures.append(f"format {args or 'pretty'}: no change line under the bench "
                                f"line:\n{out}{err}")

        # The gate: a regression beyond the limit fails the run, naming the benchmark.
        gate = {"ORBA_BENCH_BASELINE": "main", "ORBA_BENCH_FAIL_ON_REGRESSION": "10"}
        status, out, err = run(exe, work, {**gate, "BENCH_FIXTURE_SLOWER": "1"})
        if status != 101 or "error: benchmarks regressed by more than 10.00% against baseline " \
                "main: work::tunable (+" not in err:
            failures.append(f"gate with a regression: status {status}\n{err}")
        status, out, err = run(exe, work, gate)
        if status != 0 or err:
            failures.append(f"gate without a regression: status {status}\n{err}")
        status, out, err = run(exe, work, {**gate, "ORBA_BENCH_FAIL_ON_REGRESSION": "50",
                                           "BENCH_FIXTURE_SLOWER": "1"})
        if status != 0:
            failures.append(f"a 30% regression fails a 50% gate: status {status}\n{err}")

        # A benchmark the baseline lacks.
        partial = os.path.join(work, ".orbatest-bench", "partial")
        os.makedirs(partial)
        shutil.copy(os.path.join(folder, "work::steady.samples"), partial)
        status, out, err = run(exe, work, {"ORBA_BENCH_BASELINE": "partial"}, [], False)
        if status != 0 or "change: not in baseline partial\n" not in out:
            failures.append(f"missing from the baseline: status {status}\n{out}{err}")

        # Damaged and foreign files, each alone in a copy of the baseline.
        with open(os.path.join(folder, "work::tunable.samples"), "rb") as f:
            good = f.read()
        damaged = [
            ("truncated", "work::tunable.samples", good[: len(good) * 2 // 3]),
            ("empty", "work::tunable.samples", b""),
            ("binary", "work::tunable.samples", bytes(range(256)) * 8),
            ("foreign text", "notes.txt", b"remember to rerun\n"),
            ("nan sample", "work::tunable.samples",
             re.sub(rb"\n[0-9.]+\n", b"\nnan\n", good, count=1)),
            ("huge count", "work::tunable.samples",
             re.sub(rb"samples [0-9]+", b"samples 99999999999999999999", good)),
            ("wrong name", "other.samples", good),
            ("bad escape", "work::tunable.samples", good.replace(b"name work::tunable",
                                                                 b"name work%G1")),
        ]
        for label, file_name, content in damaged:
            case_dir = os.path.join(work, ".orbatest-bench", "case")
            shutil.rmtree(case_dir, ignore_errors=True)
            shutil.copytree(folder, case_dir)
            if file_name != "notes.txt":
                os.unlink(os.path.join(case_dir, "work::tunable.samples"))
            with open(os.path.join(case_dir, file_name), "wb") as f:
                f.write(content)
            status, out, err = run(exe, work, {"ORBA_BENCH_BASELINE": "case"})
            if status != 101 or not err.startswith("error: baseline file ") or \
                    file_name not in err or "panicked" in err or out:
                failures.append(f"{label}: status {status}\n{out}{err}")
        os.makedirs(os.path.join(work, ".orbatest-bench", "case", "sub"))
        status, out, err = run(exe, work, {"ORBA_BENCH_BASELINE": "case"})
        if status != 101 or not err.startswith("error: baseline file "):
            failures.append(f"a folder inside a baseline: status {status}\n{err}")

        # A missing baseline and bad variables.
        for env, expected in [
            ({"ORBA_BENCH_BASELINE": "nothing"}, "error: no saved baseline 'nothing'"),
            ({"ORBA_BENCH_SAVE": "../up"}, "error: ORBA_BENCH_SAVE must be a name"),
            ({"ORBA_BENCH_BASELINE": ".hidden"}, "error: ORBA_BENCH_BASELINE must be a name"),
            ({"ORBA_BENCH_NOISE": "two"}, "error: ORBA_BENCH_NOISE must be a percentage"),
            ({"ORBA_BENCH_FAIL_ON_REGRESSION": "5"},
             "error: ORBA_BENCH_FAIL_ON_REGRESSION needs a baseline"),
            ({"ORBA_BENCH_TIME": "-1"}, "error: ORBA_BENCH_TIME must be a number of seconds"),
        ]:
            status, out, err = run(exe, work, env)
            if status != 101 or not err.startswith(expected) or out:
                failures.append(f"{env}: status {status}\n{out}{err}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
