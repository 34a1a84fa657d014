#!/usr/bin/env python3
"""Snapshot checks through the real executable and the review tool, in a scratch folder: a first
run writes .new files and fails, accepting them makes the next run pass, a changed value shows its
line diff and both files, ORBA_SNAPSHOT_UPDATE=always and =no, the default when CI is set, line
endings, damaged files, names refused, the JSON and JUnit reports, unreferenced files after a test
is renamed, and a snapshot committed beside its test's source."""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "scripts", "orbatest-snapshots")
# Tests whose snapshots the workflow follows, and the files they keep.
TESTS = ["snap::text", "snap::several", "snap::sections", "snap::fixture", "snap::table",
         "snap::typed", "snap::renamed"]
FILES = sorted([
    "snap.text@1.snap", "snap.several@1.snap", "snap.several@after_parse.snap",
    "snap.several@2.snap", "snap.sections@1.snap", "snap.sections@upper@1.snap",
    "snap.sections@lower@1.snap", "snap.fixture@1.snap", "snap.table.one@1.snap",
    "snap.table.two%3A%3C2%3E@1.snap", "snap.typed.int@1.snap",
    "snap.typed.unsigned%20char@1.snap", "snap.renamed.before@kept.snap"])
VALUE = "alpha\nbeta\ngamma\n"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


class Scratch:
    def __init__(self, bin_dir, root):
        self.exe = os.path.join(bin_dir, "fixture_snapshot_suite")
        self.root = root
        self.folder = os.path.join(root, "s")

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "ORBA_SNAPSHOT_DIR": self.folder, "ORBAC_BOOTSTRAP": "1", "SNAP_VALUE": VALUE}
        env.update({k: v for k, v in extra.items() if v is not None})
        for k, v in extra.items():
            if v is None:
                env.pop(k, None)
        return env

    def run(self, tests=None, args=(), **env):
        command = [self.exe, "--test-threads", "2", *args, "--", *(tests or TESTS)]
        proc = subprocess.run(command, cwd=self.root, env=self.env(**env), capture_output=True,
                              timeout=120)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    def tool(self, *args, tty=False, **env):
        proc = subprocess.run([sys.executable, TOOL, *args], cwd=self.root,
                              env=self.env(**env), capture_output=True, timeout=60)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    def files(self, suffix):
        return sorted(f for f in os.listdir(self.folder) if f.endswith(suffix))

    def path(self, name):
        return os.path.join(self.folder, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)


def first_runs(s):
    status, out = s.run()
    check(status == 101, f"first run: status {status}\n{out}")
    check(s.files(".snap") == [], f"first run wrote snapshots {s.files('.snap')}")
    check(s.files(".snap.new") == [f + ".new" for f in FILES],
          f"first run wrote {s.files('.snap.new')}")
    check(f"   new: {s.path('snap.text@1.snap.new')}" in out and "(no such file)" in out
          and "hint: review with `scripts/orbatest-snapshots review`" in out,
          f"first run's report:\n{out}")
    header = s.read("snap.table.two%3A%3C2%3E@1.snap.new").decode()
    check(header.startswith("orbatest snapshot 1\ntest: snap::table::two:<2>\nsnapshot: 1\n"
                            "source: snapshot_suite.cpp:") and header.endswith("---\n2" + VALUE),
          f"a .new file:\n{header}")
    sections = s.read("snap.sections@upper@1.snap.new").decode()
    check('sections: "upper"\n' in sections and sections.endswith(VALUE + "UPPER\n"),
          f"a snapshot in a section:\n{sections}")

    status, out = s.tool("list")
    check(status == 0 and "13 snapshots to review" in out and "+beta" in out,
          f"list: {status}\n{out}")
    for args, env in [(["--ci", "list"], {}), (["list"], {"CI": "true"})]:
        status, _ = s.tool(*args, **env)
        check(status == 1, f"{args} {env} with pending values: status {status}")

    status, out = s.tool("accept")
    check(status == 0 and s.files(".snap") == FILES and s.files(".new") == [],
          f"accept: {status} {s.files('')}\n{out}")
    status, out = s.run()
    check(status == 0 and s.files(".new") == [], f"run after accepting: {status}\n{out}")
    status, out = s.tool("--ci", "list")
    check(status == 0 and "0 snapshots to review" in out, f"list with nothing: {status}\n{out}")


def changed_value(s):
    before = s.read("snap.text@1.snap")
    status, out = s.run(["snap::text", "snap::table"], SNAP_VALUE="alpha\nBETA\ngamma\n")
    check(status == 101, f"changed value: status {status}")
    expected = (f"  file: {s.path('snap.text@1.snap')}\n   new: {s.path('snap.text@1.snap.new')}\n"
                ' lines: - snapshot, + value\n   from line 1:\n     "alpha"\n   - "beta"\n'
                '   + "BETA"\n     "gamma"\n')
    check(expected in out, f"changed value's report:\n{out}")
    check(s.read("snap.text@1.snap") == before, "a changed value rewrote the snapshot")
    check(s.files(".new") == ["snap.table.one@1.snap.new", "snap.table.two%3A%3C2%3E@1.snap.new",
                              "snap.text@1.snap.new"], f"changed value wrote {s.files('.new')}")
    status, out = s.tool("reject", "--test", "snap::table")
    check(status == 0 and s.files(".new") == ["snap.text@1.snap.new"],
          f"reject --test: {status} {s.files('.new')}\n{out}")
    status, out = s.tool("accept", "s/snap.text@1.snap")
    check(status == 0 and s.files(".new") == [] and b"BETA" in s.read("snap.text@1.snap"),
          f"accept one file: {status}\n{out}")
    # The JSON event stream and the JUnit report carry the paths of both files.
    _, out = s.run(["snap::text"], ["-Z", "unstable-options", "--format", "json"])
    failed = [json.loads(line) for line in out.splitlines() if '"failed"' in line]
    check(failed and s.path("snap.text@1.snap.new") in failed[0].get("stdout", ""),
          f"JSON report:\n{out}")
    _, out = s.run(["snap::text"], ["-Z", "unstable-options", "--format", "junit"])
    check(s.path("snap.text@1.snap.new") in out and s.path("snap.text@1.snap") in out,
          f"JUnit report:\n{out}")
    s.tool("reject")


def update_modes(s):
    status, _ = s.run(["snap::text"], ORBA_SNAPSHOT_UPDATE="always")
    check(status == 0 and s.read("snap.text@1.snap").endswith(b"---\n" + VALUE.encode())
          and s.files(".new") == [], f"always: status {status}, {s.files('')}")
    # Always leaves an unchanged file alone.
    os.utime(s.path("snap.text@1.snap"), (1, 1))
    status, _ = s.run(["snap::text"], ORBA_SNAPSHOT_UPDATE="always")
    check(status == 0 and os.stat(s.path("snap.text@1.snap")).st_mtime == 1,
          "always rewrote an unchanged file")
    # A passing check removes a .new file left from an earlier run.
    s.write("snap.text@1.snap.new", b"stale")
    status, _ = s.run(["snap::text"])
    check(status == 0 and s.files(".new") == [], f"stale .new: status {status}, {s.files('.new')}")
    for env in [{"ORBA_SNAPSHOT_UPDATE": "no"}, {"CI": "true"}, {"CI": "1"}]:
        status, out = s.run(["snap::text"], SNAP_VALUE="other\n", **env)
        check(status == 101 and s.files(".new") == []
              and "nothing written (ORBA_SNAPSHOT_UPDATE=no" in out and '+ "other"' in out,
              f"{env}: status {status}, {s.files('.new')}\n{out}")
    for env in [{"CI": "true", "ORBA_SNAPSHOT_UPDATE": "new"}, {"CI": "false"}]:
        status, _ = s.run(["snap::text"], SNAP_VALUE="other\n", **env)
        check(status == 101 and s.files(".new") == ["snap.text@1.snap.new"],
              f"{env}: status {status}, {s.files('.new')}")
        s.tool("reject")
    status, out = s.run(["snap::text"], ORBA_SNAPSHOT_UPDATE="sometimes")
    check(status == 101 and
          'ORBA_SNAPSHOT_UPDATE must be new, always or no, not "sometimes"' in out,
          f"bad update mode: {status}\n{out}")


def line_endings(s):
    text = s.read("snap.text@1.snap")
    s.write("snap.text@1.snap", text.replace(b"\n", b"\r\n") + b"\r\n\r\n")
    status, out = s.run(["snap::text"], ORBA_SNAPSHOT_UPDATE="no")
    check(status == 0, f"CR LF and extra final line breaks: status {status}\n{out}")
    s.write("snap.text@1.snap", text.rstrip(b"\n"))
    status, out = s.run(["snap::text"], ORBA_SNAPSHOT_UPDATE="no")
    check(status == 0, f"no final line break: status {status}\n{out}")
    s.write("snap.text@1.snap", text)


DAMAGED = [
    (b"", 'damaged: it does not begin with "orbatest snapshot"'),
    (b"\x00\xff\xfe binary junk \x89PNG\r\n\x1a\n" * 50, "damaged: it does not begin with"),
    (b"orbatest snapshot 1\ntest: snap::text\nsnap", 'damaged: its header ends before the "---"'),
    (b"orbatest snapshot 1\n" + b"x: y\n" * 5000, 'damaged: its header ends before the "---"'),
    (b"orbatest snapshot 7\n---\nalpha\n", "damaged: it has format version 7, newer than"),
    (b"orbatest snapshot \xff\n---\n", 'damaged: its format version "\\xff" is not a number'),
    (b"orbatest snapshot 1\n\x00\x01junk\n---\n", "damaged: its header line"),
]


def damaged_files(s):
    good = s.read("snap.text@1.snap")
    for data, message in DAMAGED:
        s.write("snap.text@1.snap", data)
        status, out = s.run(["snap::text"])
        check(status == 101 and message in out and s.files(".new") == ["snap.text@1.snap.new"],
              f"damaged file {data[:40]!r}: status {status}, {s.files('.new')}\n{out}")
        s.tool("reject")
    s.write("snap.text@1.snap", good)


def refused_names(s):
    for test, message in [("snap::named_twice", "takes a snapshot of this name twice"),
                          ("snap::digits_name", "must not be empty nor only digits")]:
        status, out = s.run([test])
        check(status == 101 and message in out, f"{test}: status {status}\n{out}")
    s.tool("reject")
    status, out = s.run(["snap::in_thread"])
    check(status == 101 and "a snapshot taken in a thread the test started needs a name" in out
          and s.files(".new") == ["snap.in_thread@from_thread.snap.new"],
          f"snapshots in a thread: status {status}, {s.files('.new')}\n{out}")
    s.tool("reject")


def renamed_test(s):
    status, out = s.tool("--unreferenced")
    check(status == 0 and "0 unreferenced snapshot files" in out, f"unreferenced: {status}\n{out}")
    s.run(["snap::renamed::after"], SNAP_LABEL="after")
    s.tool("accept")
    status, out = s.run(["snap::renamed::after"], SNAP_LABEL="after")
    check(status == 0, f"renamed test: {status}\n{out}")
    stale = s.path("snap.renamed.before@kept.snap")
    status, out = s.tool("--unreferenced")
    check(status == 0 and out.splitlines() == [stale,
                                                "1 unreferenced snapshot file (remove them with "
                                                "--delete)"], f"after a rename: {status}\n{out}")
    status, _ = s.tool("--ci", "--unreferenced")
    check(status == 1, f"--unreferenced in CI mode: status {status}")
    status, out = s.tool("--unreferenced", "--delete")
    check(status == 0 and not os.path.exists(stale) and
          os.path.exists(s.path("snap.renamed.after@kept.snap")), f"--delete: {status}\n{out}")
    status, out = s.tool("--ci", "--unreferenced")
    check(status == 0, f"after --delete: {status}\n{out}")


def committed(bin_dir, root):
    """A snapshot beside the test's source, read without ORBA_SNAPSHOT_DIR and written to by no
    run (ORBA_SNAPSHOT_UPDATE=no)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ORBA_SNAPSHOT_UPDATE": "no"}
    proc = subprocess.run([os.path.join(bin_dir, "fixture_snapshot_suite"), "--exact",
                           "snap::committed"], cwd=root, env=env, capture_output=True, timeout=60)
    check(proc.returncode == 0, f"committed snapshot: {proc.returncode}\n{proc.stdout!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    bin_dir = os.path.abspath(ap.parse_args().bin_dir)
    with tempfile.TemporaryDirectory() as root:
        s = Scratch(bin_dir, root)
        for step in [first_runs, changed_value, update_modes, line_endings, damaged_files,
                     refused_names, renamed_test]:
            step(s)
            if failures:
                break
        if not failures:
            committed(bin_dir, root)
        check(not [f for f in os.listdir(s.folder) if f.endswith(".tmp")],
              f"temporary files left: {os.listdir(s.folder)}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
