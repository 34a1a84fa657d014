#!/usr/bin/env python3
"""Runs one golden case: a real executable with given arguments and environment, compared byte for
byte with the expected standard output, standard error, exit status and written files.

A case is a directory holding `case.json` and the expected files:

  {
    "exe": "fixture_basic",          # file name in --bin-dir
    "args": ["--test-threads", "1"], # "{tmp}" and "{case}" are replaced in args and env values
    "env": {"ORBA_TEST_THREADS": "2"},
    "stdin": "devnull",              # optional: "devnull" (default), "closed" or "fifo" (a named
                                     # pipe with a writer that never writes)
    "stdout": "pipe",                # optional: "pipe" (default), "closed-pipe", "devfull"
    "files": {"{tmp}/log.txt": "log.expected"},   # optional: files the run must write
    "normalize": [["regex", "replacement"]],      # optional, applied after the standard ones
    "skip_under_asan": "why",        # optional: exit 77 (skipped) for an AddressSanitizer build
    "skip_under_tsan": "why",        # optional: the same for a ThreadSanitizer build
    "supervised": true               # optional: the case pins a supervised run's behaviour and
                                     # keeps it when ORBA_GOLDEN_IN_PROCESS=1 runs the others in
                                     # one process
  }

Expected files: `stdout`, `stderr` (both after normalisation) and `status`. The environment holds
only PATH, HOME={tmp}, LANG=C.UTF-8 and the case's variables. Any other file in the case directory
must be an input the case names as "{case}/<name>"; one that is neither is a stale expected file
and fails the case. With ORBA_GOLDEN_UPDATE=1 the expected files are rewritten from the actual run
and stale ones removed, for review. ORBA_GOLDEN_EMULATOR, when set, is
put before the executable (a cross-built one under qemu-user).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

STANDARD_RULES = [
    (rb"finished in [0-9]+\.[0-9]{2}s", b"finished in X.XXs"),
    (rb"<[0-9]+\.[0-9]{3}s>", b"<X.XXXs>"),
    (rb'"exec_time": [0-9.]+', b'"exec_time": X'),
    (rb'time="[0-9.]+"', b'time="X"'),
    (rb"\) \((?:[0-9]+)\) panicked at", b") (TID) panicked at"),
    (rb"' \([0-9]+\) panicked at", b"' (TID) panicked at"),
]


def normalize(data, rules):
    for pattern, repl in rules:
        data = re.sub(pattern, repl, data)
    return data


def stale_files(case_dir, case, expected_names):
    """Files of the case directory that are neither case.json, an expected file, nor an input that
    the case names as {case}/<name>."""
    texts = list(case.get("args", [])) + list(case.get("env", {}).values()) + \
        list(case.get("files", {}))
    inputs = {m.group(1) for t in texts for m in re.finditer(r"\{case\}/([^/]+)", t)}
    known = {"case.json"} | set(expected_names) | inputs
    return sorted(name for name in os.listdir(case_dir) if name not in known)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("case_dir")
    ns = ap.parse_args()
    case_dir = os.path.abspath(ns.case_dir)
    with open(os.path.join(case_dir, "case.json"), encoding="utf-8") as f:
        case = json.load(f)
    update = os.environ.get("ORBA_GOLDEN_UPDATE") == "1"

    with tempfile.TemporaryDirectory(prefix="orba-golden-") as tmp:
        def subst(s):
            return s.replace("{tmp}", tmp).replace("{case}", case_dir)

        exe = os.path.join(os.path.abspath(ns.bin_dir), case["exe"])
        if case.get("skip_under_asan"):
            with open(exe, "rb") as f:
                if b"libasan.so" in f.read():
                    print(f"skipped under AddressSanitizer: {case['skip_under_asan']}")
                    return 77
        if case.get("skip_under_tsan"):
            with open(exe, "rb") as f:
                if b"libtsan.so" in f.read():
                    print(f"skipped under ThreadSanitizer: {case['skip_under_tsan']}")
                    return 77
        # ORBA_GOLDEN_EMULATOR runs a cross-built executable (for example "qemu-aarch64 -L
        # /usr/aarch64-linux-gnu"); it is not passed on to the executable.
        emulator = os.environ.get("ORBA_GOLDEN_EMULATOR", "").split()
        args = emulator + [exe] + [subst(a) for a in case.get("args", [])]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": tmp, "LANG": "C.UTF-8"}
        # The pass that runs every case in one process (ORBA_GOLDEN_IN_PROCESS=1) leaves alone
        # the cases that pin what a supervised run does ("supervised": true).
        if os.environ.get("ORBA_GOLDEN_IN_PROCESS") == "1" and not case.get("supervised"):
            env["ORBA_TEST_SUPERVISE"] = "0"
        for k, v in case.get("env", {}).items():
            env[k] = subst(v)
        for k, v in case.get("env_bytes", {}).items():
            env[k.encode()] = bytes.fromhex(v)

        stdout_mode = case.get("stdout", "pipe")
        stdin = subprocess.DEVNULL
        if case.get("stdin") == "fifo":
            fifo = os.path.join(tmp, "stdin.fifo")
            os.mkfifo(fifo)
            # Opened for reading and writing so neither side waits for the other to open it.
            stdin = os.open(fifo, os.O_RDWR)
        if stdout_mode == "closed-pipe":
            r, w = os.pipe()
            os.close(r)
            out_target = w
        elif stdout_mode == "devfull":
            out_target = open("/dev/full", "wb")
        else:
            out_target = subprocess.PIPE
        proc = subprocess.run(args, stdin=stdin, stdout=out_target, stderr=subprocess.PIPE,
                              env=env, timeout=case.get("timeout", 120), cwd=tmp)
        if isinstance(stdin, int) and stdin >= 0:
            os.close(stdin)
        if stdout_mode == "closed-pipe":
            os.close(out_target)
        elif stdout_mode == "devfull":
            out_target.close()

        rules = STANDARD_RULES + [(p.encode(), r.encode()) for p, r in case.get("normalize", [])]
        if emulator:
            # qemu-user's own note when the program ends by a signal; the program wrote none of it.
            rules.append((rb"qemu: uncaught target signal \d+ \([^)\n]*\) - core dumped\n", b""))
        actual = {
            "stdout": normalize(proc.stdout or b"", rules),
            "stderr": normalize(proc.stderr, rules),
            "status": f"{proc.returncode}\n".encode(),
        }
        for path, expected_name in case.get("files", {}).items():
            p = subst(path)
            actual[expected_name] = normalize(open(p, "rb").read(), rules) if os.path.exists(p) \
                else b"<missing>\n"

        stale = stale_files(case_dir, case, actual)
        for name in stale:
            if update:
                os.remove(os.path.join(case_dir, name))
                print(f"removed stale expected file {name}")
            else:
                print(f"--- stale file {name}: neither an expected output of the case nor an "
                      "input it names as {case}/" + name)
        failed = []
        for name, data in actual.items():
            expected_path = os.path.join(case_dir, name)
            if update:
                with open(expected_path, "wb") as f:
                    f.write(data)
                continue
            expected = open(expected_path, "rb").read() if os.path.exists(expected_path) else None
            if expected != data:
                failed.append((name, expected, data))
        for name, expected, data in failed:
            sys.stdout.write(f"--- {name} differs\n--- expected:\n")
            sys.stdout.write(repr(expected) + "\n--- actual:\n" + repr(data) + "\n")
        if failed or (stale and not update):
            print("command:", " ".join(args))
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
