#!/usr/bin/env python3
"""Snapshot files are replaced whole: two processes each run the two tests race::a and race::b in
parallel 100 times (ORBA_TEST_REPEAT), every run overwriting the tests' snapshot files with a new
long value (ORBA_SNAPSHOT_UPDATE=always) while the other test reads the file it does not write.
No read sees a torn file, and afterwards every snapshot file and the record of use are whole and
no temporary file is left."""
import argparse
import os
import subprocess
import sys
import tempfile

RUNS = "100"
LINES = 300


def whole(path, fill):
    with open(path, "rb") as f:
        data = f.read().decode()
    header, sep, value = data.partition("\n---\n")
    lines = value.split("\n")
    return (sep and header.startswith("orbatest snapshot 1\n") and lines[0].startswith("writer ")
            and lines[1:] == [fill * 30] * LINES + ["end", ""])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.join(os.path.abspath(ap.parse_args().bin_dir), "fixture_snapshot_suite")
    failures = []
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "s")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ORBA_SNAPSHOT_DIR": folder,
               "ORBA_SNAPSHOT_UPDATE": "always", "ORBA_TEST_REPEAT": RUNS,
               "SNAP_RACE_LINES": str(LINES)}
        command = [exe, "--test-threads", "2", "race::"]
        # In one process each (a supervised run would start a worker process per repeat).
        env["ORBA_TEST_SUPERVISE"] = "0"
        procs = [subprocess.Popen(command, cwd=root, env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT) for _ in range(2)]
        for proc in procs:
            out, _ = proc.communicate(timeout=300)
            if proc.returncode != 0:
                failures.append(f"status {proc.returncode}:\n{out.decode('utf-8', 'replace')}")
        names = sorted(os.listdir(folder))
        if names != [".orbatest-used", ".orbatest-used.lock", "race.a@1.snap", "race.b@1.snap"]:
            failures.append(f"the folder holds {names}")
        for name, fill in [("race.a@1.snap", "a"), ("race.b@1.snap", "b")]:
            if name in names and not whole(os.path.join(folder, name), fill):
                failures.append(f"{name} is not whole")
        with open(os.path.join(folder, ".orbatest-used")) as f:
            record = f.read().split("\n")
        if (record[0] != "orbatest snapshot references 1" or len(record) != 4
                or [line.split("\t")[0] for line in record[1:3]] != ["race.a@1.snap",
                                                                     "race.b@1.snap"]):
            failures.append(f"the record of use: {record}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
