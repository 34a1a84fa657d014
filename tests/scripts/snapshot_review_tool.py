#!/usr/bin/env python3
"""The review tool scripts/orbatest-snapshots on scratch folders of hand-made snapshot files:
list, accept and reject (all, per file, per test), exit statuses in and out of CI mode, review
answered through a pseudo-terminal, review refused without one, --unreferenced with and without
--delete, and bad command lines and paths."""
import argparse
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "scripts", "orbatest-snapshots")

# (file name, test, old value or None, new value or None): one scratch folder's files.
FILES = [
    ("p.a@1.snap", "p::a", "one\ntwo\n", "one\nTWO\n"),
    ("p.a@2.snap", "p::a", None, "fresh\n"),
    ("p.b@1.snap", "p::b", "same\n", "changed\n"),
    ("q.c@1.snap", "q::c", "kept\n", None),
    ("p.ab@1.snap", "p::ab", "x\n", "y\n"),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def snapshot(test, value):
    return (f"orbatest snapshot 1\ntest: {test}\nsnapshot: 1\nsource: t.cpp:1\n---\n{value}"
            ).encode()


def scratch(root):
    folder = tempfile.mkdtemp(dir=root)
    os.mkdir(os.path.join(folder, "snapshots"))
    for name, test, old, new in FILES:
        path = os.path.join(folder, "snapshots", name)
        if old is not None:
            with open(path, "wb") as f:
                f.write(snapshot(test, old))
        if new is not None:
            with open(path + ".new", "wb") as f:
                f.write(snapshot(test, new))
    return folder


def tool(folder, *args, ci=False):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    if ci:
        env["CI"] = "true"
    proc = subprocess.run([sys.executable, TOOL, *args], cwd=folder, env=env,
                          capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def state(folder):
    """Each snapshot's value (None when missing) and whether a .new waits, by file name."""
    out = {}
    for name, _, _, _ in FILES:
        path = os.path.join(folder, "snapshots", name)
        value = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                value = f.read().decode().partition("\n---\n")[2]
        out[name] = (value, os.path.exists(path + ".new"))
    return out


def expect(folder, expected, what):
    got = state(folder)
    check(got == expected, f"{what}:\n  got      {got}\n  expected {expected}")


def initial():
    return {name: (old, new is not None) for name, _, old, new in FILES}


def accepted(names, base=None):
    out = dict(base or initial())
    for name, _, _, new in FILES:
        if name in names and new is not None:
            out[name] = (new, False)
    return out


def rejected(names, base=None):
    out = dict(base or initial())
    for name in names:
        out[name] = (out[name][0], False)
    return out


def non_interactive(root):
    folder = scratch(root)
    status, out, _ = tool(folder, "list")
    check(status == 0 and "4 snapshots to review" in out and "-two\n+TWO" in out
          and "(no snapshot)" in out and "test p::a, snapshot 1 (changed)" in out,
          f"list: {status}\n{out}")
    for args, ci in [(["list"], True), (["--ci", "list"], False)]:
        status, _, _ = tool(folder, *args, ci=ci)
        check(status == 1, f"{args} in CI mode with pending values: {status}")
    status, out, _ = tool(folder, "list", "--test", "p::a")
    check(status == 0 and "2 snapshots to review" in out and "p.ab" not in out,
          f"list --test p::a: {status}\n{out}")
    expect(folder, initial(), "list changes nothing")

    status, _, _ = tool(folder, "accept", "--test", "p::a")
    expect(folder, accepted({"p.a@1.snap", "p.a@2.snap"}), "accept --test p::a")
    status, _, _ = tool(folder, "reject", "snapshots/p.b@1.snap.new")
    expect(folder, rejected({"p.b@1.snap"}, accepted({"p.a@1.snap", "p.a@2.snap"})),
           "reject one .new file")
    status, _, _ = tool(folder, "accept", "snapshots/p.ab@1.snap")
    after = accepted({"p.ab@1.snap"}, rejected({"p.b@1.snap"},
                                               accepted({"p.a@1.snap", "p.a@2.snap"})))
    expect(folder, after, "accept one .snap file")
    status, out, _ = tool(folder, "list", ci=True)
    check(status == 0 and "0 snapshots to review" in out, f"list when done: {status}\n{out}")

    folder = scratch(root)
    status, _, _ = tool(folder, "reject")
    expect(folder, rejected({n for n, _, _, _ in FILES}), "reject all")
    folder = scratch(root)
    status, _, _ = tool(folder, "accept", "snapshots")
    expect(folder, accepted({n for n, _, _, _ in FILES}), "accept all in a folder")

    for args in [[], ["frobnicate"], ["--delete", "list"], ["list", "no/such/path"]]:
        status, _, err = tool(folder, *args)
        check(status == 2 and err, f"{args}: status {status}, {err!r}")
    status, _, err = tool(folder, "review")
    check(status == 2 and "review needs a terminal" in err, f"review without a terminal: {err}")


def unreferenced(root):
    folder = scratch(root)
    snapshots = os.path.join(folder, "snapshots")
    status, out, err = tool(folder, "--unreferenced")
    check(status == 0 and "no record of which tests use these files" in err,
          f"--unreferenced without a record: {status}\n{out}{err}")
    # Files used by an executable that exists, and by one that is gone (its lines count for
    # nothing).
    with open(os.path.join(snapshots, ".orbatest-used"), "w") as f:
        f.write("orbatest snapshot references 1\n"
                f"p.a@1.snap\t{sys.executable}\tp::a\n"
                f"p.a@2.snap\t{sys.executable}\tp::a\n"
                f"p.ab@1.snap\t{sys.executable}\tp::ab\n"
                f"p.b@1.snap\t/no/such/executable\tp::b\n")
    status, out, _ = tool(folder, "--unreferenced")
    stale = ["snapshots/p.b@1.snap", "snapshots/p.b@1.snap.new", "snapshots/q.c@1.snap"]
    check(status == 0 and out.splitlines() == stale + [
        "3 unreferenced snapshot files (remove them with --delete)"],
          f"--unreferenced: {status}\n{out}")
    status, _, _ = tool(folder, "--unreferenced", ci=True)
    check(status == 1, f"--unreferenced in CI mode: {status}")
    status, out, _ = tool(folder, "--unreferenced", "--delete", ci=True)
    check(status == 0 and all(not os.path.exists(os.path.join(folder, p)) for p in stale)
          and os.path.exists(os.path.join(snapshots, "p.a@1.snap")),
          f"--unreferenced --delete: {status}\n{out}")
    status, out, _ = tool(folder, "--unreferenced", ci=True)
    check(status == 0 and "0 unreferenced snapshot files" in out, f"after --delete: {out}")


def review(root, answers, expected, what):
    """Runs review in a pseudo-terminal, answering each prompt in turn."""
    folder = scratch(root)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve(sys.executable, [sys.executable, TOOL, "review"],
                  {"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    output = b""
    pending = list(answers)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
        # Each prompt gets the next answer once it has been shown.
        while pending and output.count(b"[q]uit? ") > len(answers) - len(pending):
            os.write(fd, pending.pop(0).encode() + b"\n")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    text = output.decode("utf-8", "replace")
    check(os.waitstatus_to_exitcode(status) == 0 and not pending,
          f"{what}: status {status}, answers left {pending}\n{text}")
    expect(folder, expected, what)
    return text


def interactive(root):
    # Pending files come in name order: p.a@1, p.a@2, p.ab@1, p.b@1.
    text = review(root, ["a", "x", "r", "s", "a"],
                  rejected({"p.a@2.snap"}, accepted({"p.a@1.snap", "p.b@1.snap"})),
                  "review a, r, s, a")
    check("(1/4) " in text and "-two\r\n+TWO" in text and "2 accepted, 1 rejected, 1 skipped" in text,
          f"review's screen:\n{text}")
    review(root, ["r", "A"], accepted({"p.a@2.snap", "p.ab@1.snap", "p.b@1.snap"},
                                      rejected({"p.a@1.snap"})), "review r, A")
    review(root, ["a", "R"], rejected({"p.a@2.snap", "p.ab@1.snap", "p.b@1.snap"},
                                      accepted({"p.a@1.snap"})), "review a, R")
    review(root, ["s", "q"], initial(), "review s, q")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.parse_args()
    with tempfile.TemporaryDirectory() as root:
        non_interactive(root)
        unreferenced(root)
        interactive(root)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
