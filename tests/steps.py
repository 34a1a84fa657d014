"""Steps of a long test (a nested build, a cross build, a run under an emulator).

Each step is announced before it starts, with the time since the test began, and has a time limit
of its own. A step that fails or runs out of time ends the test with what it was doing: the step,
its command and the end of its output. Every process a step starts is in a process group of its
own, which a time-out kills whole (a build's compilers too), so nothing is left running.

The limits are sized for a machine three times slower than a quiet one; a test's CTest TIMEOUT is
above the sum of its steps' limits, so a slow step is reported by the step, not cut by CTest.
"""

import os
import signal
import subprocess
import sys
import time

_START = time.monotonic()


class StepFailed(Exception):
    """A step failed or ran out of time; the message says which and what it printed last."""


def note(message):
    """Prints a progress line at once, so CTest's log of a killed test still shows it."""
    print(f"[{time.monotonic() - _START:7.1f} s] {message}", flush=True)


def _tail(text, limit=20000):
    return text if len(text) <= limit else "...\n" + text[-limit:]


def run(what, cmd, timeout, cwd=None, env=None, check=True, stdin=subprocess.DEVNULL):
    """Runs cmd as the step `what` for at most `timeout` seconds.

    Returns (status, stdout, stderr) as texts. Raises StepFailed when the step runs out of time,
    or when check is true and it exits with a status other than 0.
    """
    note(f"{what}: {' '.join(str(c) for c in cmd)}")
    began = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = proc.communicate()
        raise StepFailed(
            f"timed out after {timeout} s: {what}\ncommand: {cmd}\n"
            f"--- last stdout\n{_tail(out.decode('utf-8', 'replace'))}\n"
            f"--- last stderr\n{_tail(err.decode('utf-8', 'replace'))}")
    finally:
        # Whatever the step left behind in its group (a daemon, a stray compiler) goes with it.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    out = out.decode("utf-8", "replace")
    err = err.decode("utf-8", "replace")
    note(f"{what}: status {proc.returncode} after {time.monotonic() - began:.1f} s")
    if check and proc.returncode != 0:
        raise StepFailed(f"{what} failed with status {proc.returncode}\ncommand: {cmd}\n"
                         f"--- stdout\n{_tail(out)}\n--- stderr\n{_tail(err)}")
    return proc.returncode, out, err


def main(body):
    """Runs body() and turns a failed step into "FAIL: ..." and exit status 1."""
    try:
        status = body()
    except StepFailed as e:
        print(f"FAIL: {e}", flush=True)
        return 1
    return 0 if status is None else status


if __name__ == "__main__":
    sys.exit("steps.py is a module")
