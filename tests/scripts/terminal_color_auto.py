#!/usr/bin/env python3
"""`--color auto` on a real terminal (a pseudo-terminal as standard output): colour unless
NO_COLOR is set to a non-empty value (which never overrides `--color always`), and an entry whose
capabilities cannot be expanded gives plain output and the same result instead of an I/O error.

Exits 77 (skipped) when no pseudo-terminal can be opened.
"""
import argparse
import os
import pty
import re
import select
import subprocess
import sys
import time

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
CASES_DIR = os.path.join(HERE, "..", "golden", "cases")
COLOR_DB = os.path.join(CASES_DIR, "terminfo_color_terminfo_dirs", "terminfo")
TEK_DB = os.path.join(CASES_DIR, "terminfo_unexpandable_tek", "terminfo")

PLAIN = (b"\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
         b"0 filtered out; finished in X.XXs\n\n")
COLOURED = PLAIN.replace(b"result: ok.", b"result: \x1b[32mok\x1b[0;10m.")

# (what, arguments, environment beyond TERM/TERMINFO, expected standard output)
CASES = [
    ("auto on a terminal", [], {}, COLOURED),
    ("NO_COLOR=1", [], {"NO_COLOR": "1"}, PLAIN),
    ("NO_COLOR empty", [], {"NO_COLOR": ""}, COLOURED),
    ("explicit auto with NO_COLOR", ["--color", "auto"], {"NO_COLOR": "yes"}, PLAIN),
    ("always wins over NO_COLOR", ["--color", "always"], {"NO_COLOR": "1"}, COLOURED),
    ("never", ["--color", "never"], {}, PLAIN),
    ("entry whose reset cannot be expanded", [],
     {"TERM": "orba-tek", "TERMINFO": TEK_DB}, PLAIN),
]


def run_on_pty(args, env):
    """Runs on a pseudo-terminal and returns everything written to it.

    The parent keeps its copy of the terminal's slave side open until the child has exited and
    the master has been drained. Closing it early makes the master report EIO as soon as the
    child exits, and the kernel may then drop output it had not yet moved to the master.
    """
    master, slave = pty.openpty()
    try:
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=slave,
                                stderr=subprocess.PIPE, env=env)
        out, err = b"", b""
        deadline = time.monotonic() + 60
        open_fds = [master, proc.stderr.fileno()]
        exited = False
        while time.monotonic() < deadline:
            ready, _, _ = select.select(open_fds, [], [], 0.05)
            for fd in ready:
                chunk = os.read(fd, 4096)
                if fd == master:
                    out += chunk
                elif chunk:
                    err += chunk
                else:
                    open_fds.remove(fd)
            if ready:
                continue
            if exited:
                break  # exited, and nothing arrived in a further quiet interval
            exited = proc.poll() is not None
        else:
            proc.kill()
        proc.stderr.close()
        status = proc.wait(timeout=60)
    finally:
        os.close(slave)
        os.close(master)
    out = out.replace(b"\r\n", b"\n")
    out = re.sub(rb"finished in [0-9]+\.[0-9]{2}s", b"finished in X.XXs", out)
    return out, err, status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ns = ap.parse_args()
    exe = os.path.join(os.path.abspath(ns.bin_dir), "orbatest")
    try:
        for fd in os.openpty():
            os.close(fd)
    except OSError as e:
        print(f"SKIP: no pseudo-terminal: {e}")
        return SKIPPED
    failed = 0
    for what, args, extra, expected in CASES:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent",
               "LANG": "C.UTF-8", "TERM": "orba-color", "TERMINFO": COLOR_DB}
        env.update(extra)
        out, err, status = run_on_pty([exe] + args, env)
        if (out, err, status) != (expected, b"", 0):
            failed += 1
            print(f"FAIL: {what}: status {status}\n  stdout {out!r}\n  expected {expected!r}\n"
                  f"  stderr {err!r}")
    if failed:
        return 1
    print(f"{len(CASES)} terminal cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
