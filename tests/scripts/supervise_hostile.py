#!/usr/bin/env python3
"""Supervised runs against tests that attack their process (tests/fixtures/supervise_hostile.cpp):

- a test blocked in sleep(), poll() or pause() past its limit fails with the time-limit message,
  serial and parallel, although the request for its stack ends the call early and its body then
  returns; the report stays whole;
- a test that closes every descriptor is blamed, never the test that sleeps beside it (repeated,
  at two and eight threads);
- a thread left running by a finished test that crashes later is a run-level error naming that
  test, and the test running meanwhile passes;
- junk written to every descriptor and 0xff over every shared mapping never crash the
  supervisor or turn into a lie: the junk writer fails with "malformed report", the rest pass;
- a worker killed from outside with SIGKILL is a run-level error naming the signal and the tests
  that were running, and the run fails;
- a worker that cannot exit after its last test (a thread left standard output's lock held), or
  whose test ignores a stop request, is killed after a grace: the run ends.

No run may end with the supervisor crashing, hanging or printing a panic.

  supervise_hostile.py --bin-dir DIR [--repeat N]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

problems = []


def check(cond, what, out=""):
    if not cond:
        problems.append(what + ("\n--- output\n" + out[-4000:] if out else ""))


def run(exe, args, env=None, timeout=60):
    full_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    full_env.update(env or {})
    proc = subprocess.run([exe] + args, stdin=subprocess.DEVNULL, capture_output=True,
                          env=full_env, timeout=timeout)
    return (proc.returncode, proc.stdout.decode("utf-8", "replace"),
            proc.stderr.decode("utf-8", "replace"))


def whole(label, status, out, err):
    """The run ended as a run does: a summary, no harness panic, no crash of the supervisor."""
    check(status in (0, 101), f"{label}: status {status}", out + err)
    check(re.search(r"^test result: ", out, re.M) is not None, f"{label}: no summary", out + err)
    check("panicked at" not in err and "harness" not in err.lower(),
          f"{label}: the harness panicked", err)


def line(out, name):
    m = re.search(rf"^test {re.escape(name)} \.\.\. (\S+)", out, re.M)
    return m.group(1) if m else None


def deadlines(exe):
    for threads in ("1", "4"):
        label = f"deadline, --test-threads {threads}"
        status, out, err = run(exe, ["--test-threads", threads, "deadline::"])
        whole(label, status, out, err)
        check(status == 101, f"{label}: status {status}, expected 101", out)
        for name in ("deadline::sleeps", "deadline::polls", "deadline::pauses"):
            check(line(out, name) == "FAILED", f"{label}: {name} did not fail", out)
        check(out.count("note: test exceeded its time limit of 0.3 s") == 3,
              f"{label}: not three time-limit failures", out)
        check(line(out, "deadline::then_passes") == "ok", f"{label}: then_passes", out)
        check("1 passed; 3 failed;" in out, f"{label}: wrong summary", out)


def blame(exe, repeat):
    for threads in ("2", "8"):
        for i in range(repeat):
            label = f"blame, --test-threads {threads}, run {i + 1}"
            status, out, err = run(exe, ["--test-threads", threads, "blame::closes_descriptors",
                                         "blame::sleeps_briefly"])
            whole(label, status, out, err)
            check(line(out, "blame::sleeps_briefly") == "ok",
                  f"{label}: the innocent test was not ok", out)
            check(line(out, "blame::closes_descriptors") == "FAILED" and
                  "closed or replaced a descriptor" in out,
                  f"{label}: the descriptor closer was not blamed", out)


def left_behind(exe, sanitized):
    if sanitized:
        return  # a sanitizer's runtime owns SIGABRT and reports the crash itself
    label = "a crashing thread left behind"
    status, out, err = run(exe, ["--test-threads", "2", "blame::leaves_a_crashing_thread",
                                 "blame::sleeps_meanwhile"])
    whole(label, status, out, err)
    check(status == 101, f"{label}: status {status}, expected 101", out + err)
    check("error: a thread that test `blame::leaves_a_crashing_thread` left running ended the "
          "test process: the test's process received signal SIGABRT" in err,
          f"{label}: no run-level error naming the test", err)
    check(line(out, "blame::sleeps_meanwhile") == "ok", f"{label}: the innocent test failed", out)


def corruption(exe, tsan):
    if tsan:
        return  # the scribbler races with the worker's threads on purpose: ThreadSanitizer says so
    # The junk also reaches the terminal through the test's copies of standard output, so the
    # report is read from its failures section and its summary.
    for threads in ("1", "3"):
        label = f"corruption, --test-threads {threads}"
        status, out, err = run(exe, ["--test-threads", threads, "corrupt::"])
        whole(label, status, out, err)
        failed = re.findall(r"^    (\S+)$", out.split("\nfailures:\n")[-1], re.M)
        check(failed == ["corrupt::writes_junk_everywhere"] and
              "note: the test's process sent a malformed report" in out,
              f"{label}: the junk writer was not the one failure, as a malformed report", out)
        check("test result: FAILED. 2 passed; 1 failed;" in out,
              f"{label}: the three tests were not each reported once", out)


def start_reporting_pid(exe, args, tmp, output=subprocess.PIPE):
    """Starts `exe` with a test that writes its process id to a file; returns the process and
    that id (None when none came within 30 s)."""
    pid_file = os.path.join(tmp, "pid")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBA_HOSTILE_PID_FILE": pid_file}
    proc = subprocess.Popen([exe] + args, env=env, stdin=subprocess.DEVNULL, stdout=output,
                            stderr=output)
    deadline = time.monotonic() + 30
    while not os.path.exists(pid_file) and time.monotonic() < deadline:
        time.sleep(0.01)
    try:
        with open(pid_file) as f:
            return proc, int(f.read())
    except (OSError, ValueError):
        return proc, None


def killed(exe):
    label = "a worker killed from outside"
    with tempfile.TemporaryDirectory() as tmp:
        proc, worker = start_reporting_pid(exe, ["--test-threads", "2", "killed::"], tmp)
        check(worker is not None, f"{label}: the test wrote no process id")
        if worker is not None:
            os.kill(worker, signal.SIGKILL)
        out, err = proc.communicate(timeout=60)
        out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    whole(label, proc.returncode, out, err)
    check(proc.returncode == 101, f"{label}: status {proc.returncode}, expected 101", out + err)
    m = re.search(r"^error: the test process was killed by SIGKILL from outside the tests "
                  r"while running (.*)$", err, re.M)
    check(m is not None, f"{label}: no run-level error", err)
    if m:
        check("`killed::waits_for_a_kill`" in m.group(1),
              f"{label}: the error does not name the running test", err)


def supervisor_killed(exe):
    # The supervisor itself killed with SIGKILL: its worker ends too, rather than go on.
    label = "the supervisor killed from outside"
    with tempfile.TemporaryDirectory() as tmp:
        proc, worker = start_reporting_pid(exe, ["--test-threads", "2", "killed::"], tmp,
                                           output=subprocess.DEVNULL)
        if worker is None:
            check(False, f"{label}: the test wrote no process id")
            proc.kill()
            proc.wait()
            return
        proc.kill()
        proc.wait()
        # Its test sleeps 3 s: a worker that outlives the supervisor by half of that went on.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline and alive(worker):
            time.sleep(0.05)
        check(not alive(worker), f"{label}: the worker {worker} went on without it")
        if alive(worker):
            os.kill(worker, signal.SIGKILL)


def ends(exe):
    label = "a worker that cannot exit"
    began = time.monotonic()
    status, out, err = run(exe, ["--test-threads", "1", "ends::keeps_the_stdout_lock"])
    whole(label, status, out, err)
    check(status == 0 and line(out, "ends::keeps_the_stdout_lock") == "ok",
          f"{label}: status {status}", out + err)
    check(time.monotonic() - began < 20, f"{label}: the run took {time.monotonic() - began:.0f} s")

    label = "a stop request while a test ignores it"
    with tempfile.TemporaryDirectory() as tmp:
        proc, _ = start_reporting_pid(exe, ["--test-threads", "1", "ends::ignores_stop_signals"],
                                      tmp)
        time.sleep(0.1)
        began = time.monotonic()
        proc.send_signal(signal.SIGINT)
        try:
            proc.communicate(timeout=20)
            took = time.monotonic() - began
            check(took < 15, f"{label}: the run took {took:.0f} s to stop")
            check(proc.returncode == -signal.SIGINT,
                  f"{label}: status {proc.returncode}, expected the stop signal")
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            check(False, f"{label}: the run did not stop")


def closes(exe):
    # Tests that close the standard C streams: the next test prints as usual.
    label = "closed standard streams"
    status, out, err = run(exe, ["--test-threads", "1", "closes::"])
    whole(label, status, out, err)
    check(status == 101 and line(out, "closes::standard_output") == "ok" and
          line(out, "closes::standard_error") == "ok", f"{label}: status {status}", out + err)
    check(all(f"printed {to}" in out for to in ("to standard output", "to standard error",
                                                 "through std::cout")),
          f"{label}: output was lost", out + err)


def forks(exe):
    # A forked child's exit(n) keeps its status, under LeakSanitizer too.
    for threads in ("1", "2"):
        label = f"a forked child's exit status, --test-threads {threads}"
        status, out, err = run(exe, ["--test-threads", threads, "forks::"])
        whole(label, status, out, err)
        check(status == 0, f"{label}: status {status}", out + err)


def traced(exe):
    # A test thread that makes the supervisor its tracer and then crashes or overstays its limit.
    for threads in ("1", "2"):
        label = f"a traced test thread, --test-threads {threads}"
        status, out, err = run(exe, ["--test-threads", threads, "traced::"], timeout=60)
        whole(label, status, out, err)
        check(status == 101 and line(out, "traced::then_aborts") == "FAILED" and
              line(out, "traced::then_sleeps") == "FAILED" and
              line(out, "traced::then_passes") == "ok", f"{label}: status {status}", out + err)
        check("the test's process received signal SIGABRT" in out,
              f"{label}: the abort is not reported", out)
        check("test exceeded its time limit of 0.3 s" in out,
              f"{label}: the time limit is not reported", out)


def stopped(exe):
    # Tests that stop their whole process: the default time limit ends each.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "ORBA_TEST_TIMEOUT": "1"}
    for threads in ("1", "2"):
        label = f"a process stopped by its test, --test-threads {threads}"
        status, out, err = run(exe, ["--test-threads", threads, "stopped::"], env=env, timeout=60)
        whole(label, status, out, err)
        check(status == 101 and line(out, "stopped::by_sigstop") == "FAILED" and
              line(out, "stopped::runs_beside") == "ok", f"{label}: status {status}", out + err)
        check(out.count("test exceeded its time limit of 1 s") == 1,
              f"{label}: the time limit is not reported", out)


def death(exe):
    label = "death statements that print much or leave a process behind"
    began = time.monotonic()
    status, out, err = run(exe, ["--test-threads", "2", "death::text_after", "death::leaves"])
    whole(label, status, out, err)
    check(status == 0, f"{label}: status {status}", out + err)
    check(time.monotonic() - began < 20,
          f"{label}: the run took {time.monotonic() - began:.0f} s (it waited for the process left behind)")

    label = "a death statement past its test's limit"
    with tempfile.TemporaryDirectory() as tmp:
        pid_file = os.path.join(tmp, "pid")
        status, out, err = run(exe, ["--test-threads", "1", "death::never_ends"],
                               env={"ORBA_HOSTILE_PID_FILE": pid_file})
        whole(label, status, out, err)
        check(status == 101 and "test exceeded its time limit of 0.5 s" in out,
              f"{label}: status {status}", out + err)
        try:
            with open(pid_file) as f:
                pid = int(f.read())
        except (OSError, ValueError) as e:
            check(False, f"{label}: the statement's process wrote no process id: {e}")
            return
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and alive(pid):
            time.sleep(0.05)
        check(not alive(pid), f"{label}: the statement's process {pid} outlived the run")
        if alive(pid):
            os.kill(pid, signal.SIGKILL)


def alive(pid):
    """True while process `pid` exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--repeat", type=int, default=10)
    args = ap.parse_args()
    exe = os.path.join(args.bin_dir, "fixture_supervise_hostile")
    with open(exe, "rb") as f:
        image = f.read()
    tsan = b"libtsan.so" in image
    sanitized = b"libasan.so" in image or tsan
    deadlines(exe)
    blame(exe, args.repeat)
    left_behind(exe, sanitized)
    corruption(exe, tsan)
    killed(exe)
    supervisor_killed(exe)
    ends(exe)
    closes(exe)
    forks(exe)
    traced(exe)
    stopped(exe)
    death(exe)
    for p in problems:
        print("FAIL: " + p)
    if not problems:
        print("every hostile run was reported whole")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
