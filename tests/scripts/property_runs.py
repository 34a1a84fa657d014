#!/usr/bin/env python3
"""Property tests through the real executable: the store of failing cases (written, tried first
on the next run and forgotten once the case passes; nothing written when CI is set; a damaged or
foreign file skipped with a warning), the reproduce line replaying the reported case, a case that
crashes the process reported with its seed and case number (supervised and in process), a seed
derived from the shuffle seed, bad settings failing with a clear message, and a fuzzer input
replayed with ORBA_PROPERTY_REPLAY.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile


def run(exe, args, cwd, **env):
    full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    full.update(env)
    proc = subprocess.run([exe, "--test-threads", "2"] + args, env=full, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), \
        proc.stderr.decode("utf-8", "replace")


def expect(cond, what, out=""):
    if not cond:
        raise AssertionError(what + ("\n--- output ---\n" + out if out else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    exe = os.path.abspath(os.path.join(ap.parse_args().bin_dir, "fixture_property_suite"))
    name = "props::text_and_number_checked"
    with tempfile.TemporaryDirectory(prefix="orba-prop-") as tmp:
        db = os.path.join(tmp, "db")
        # A failure is stored as its choices, and the stored case comes first the next run.
        status, out, err = run(exe, ["--exact", name], tmp, ORBA_PROPERTY_SEED="5",
                               ORBA_PROPERTY_DB=db)
        expect(status == 101 and "draw 1: \"aaa\"" in out, "the property fails", out)
        files = os.listdir(db)
        expect(len(files) == 1 and files[0].endswith(".case"), f"one stored case: {files}")
        stored = os.path.join(db, files[0])
        status, out, _ = run(exe, ["--exact", name], tmp, ORBA_PROPERTY_SEED="6",
                             ORBA_PROPERTY_DB=db)
        expect("the failing case stored in" in out and "draw 2: 7" in out,
               "the stored case is tried first", out)
        # The default store is a hidden folder in the working directory; CI writes none.
        run(exe, ["--exact", name], tmp, ORBA_PROPERTY_SEED="5", CI="true")
        expect(not os.path.exists(os.path.join(tmp, ".orbatest-properties")),
               "nothing is written when CI is set")
        run(exe, ["--exact", name], tmp, ORBA_PROPERTY_SEED="5")
        expect(os.path.isdir(os.path.join(tmp, ".orbatest-properties")),
               "the default store is .orbatest-properties")
        # A stored case that passes now is forgotten: one whose draws are all the simplest.
        with open(stored, "w") as f:
            f.write(f"orbatest property case 1\n{name}\n0\n")
        status, out, err = run(exe, ["--exact", name], tmp, ORBA_PROPERTY_SEED="1",
                               ORBA_PROPERTY_CASES="3", ORBA_PROPERTY_DB=db)
        expect(status == 0 and not os.path.exists(stored), "a passing stored case is forgotten",
               out + err)
        # Damaged and foreign files: a warning, and the run goes on.
        for text, why in [(b"\xff\x00garbage", "not a stored property case"),
                          (b"orbatest property case 1\nother::test\n0\n", "another property"),
                          (b"orbatest property case 1\n" + name.encode() + b"\n5 1 2\n",
                           "cut short")]:
            with open(stored, "wb") as f:
                f.write(text)
            status, out, err = run(exe, ["--exact", name], tmp, ORBA_PROPERTY_SEED="1",
                                   ORBA_PROPERTY_CASES="3", ORBA_PROPERTY_DB=db, CI="1")
            expect(status == 0 and "warning: property " + name in err and why in err,
                   f"a warning for {why}", out + err)

        # The reproduce line replays exactly the reported case.
        status, out, _ = run(exe, ["--exact", "props::largest_element_below_900"], tmp, CI="1")
        expect(status == 101, "the list property fails", out)
        line = re.search(r"^reproduce: (.*)$", out, re.M).group(1)
        draws = re.findall(r"^  draw \d+: .*$", out, re.M)
        expect(draws == ["  draw 1: 1", "  draw 2: 900"], f"minimal draws {draws}", out)
        words = shlex.split(line)
        env = dict(w.split("=", 1) for w in words if re.match(r"^[A-Z_]+=", w))
        args = [w for w in words if not re.match(r"^[A-Z_]+=", w)]
        expect(os.path.samefile(args[0], exe), "the line names the executable", line)
        status, again, _ = run(exe, args[1:], tmp, CI="1", **env)
        expect(re.findall(r"^  draw \d+: .*$", again, re.M) == draws, "the line replays it",
               again)
        # A count from the environment is part of the line: a late case needs it.
        status, out, _ = run(exe, ["--exact", name], tmp, CI="1", ORBA_PROPERTY_CASES="300",
                             ORBA_PROPERTY_SEED="5")
        expect("reproduce: ORBA_PROPERTY_CASES=300 ORBA_PROPERTY_SEED=5 " in out,
               "the count is in the reproduce line", out)

        # A seed derived from the shuffle seed: the same for the same shuffle seed.
        seeds = []
        for shuffle in ["11", "11", "12"]:
            _, out, _ = run(exe, ["--exact", name, "-Z", "unstable-options", "--shuffle-seed",
                                  shuffle], tmp, CI="1", ORBAC_BOOTSTRAP="")
            seeds.append(re.search(r"ORBA_PROPERTY_SEED=(\d+)", out).group(1))
        expect(seeds[0] == seeds[1] != seeds[2], f"seeds from shuffle seeds: {seeds}")

        # A crashing case: the report names the property, its seed and the case.
        for mode in ["1", "0"]:
            status, out, err = run(exe, ["--exact", "props::crashes_on_large_numbers"], tmp,
                                   CI="1", ORBA_PROPERTY_SEED="3", ORBA_TEST_SUPERVISE=mode)
            both = out + err
            expect(status != 0 and re.search(
                r"property props::crashes_on_large_numbers: seed 3 \(reproduce: "
                r"ORBA_PROPERTY_SEED=3 \S+ --exact props::crashes_on_large_numbers\), case 2",
                both), f"the crash names seed and case ({mode})", both)

        # A hanging case, stopped at its time limit: the same.
        status, out, err = run(exe, ["--exact", "props::hangs_on_large_numbers"], tmp, CI="1",
                               ORBA_PROPERTY_SEED="3", ORBA_TEST_TIMEOUT="1")
        expect(status == 101 and re.search(
            r"property props::hangs_on_large_numbers: seed 3 \(reproduce: "
            r"ORBA_PROPERTY_SEED=3 \S+ --exact props::hangs_on_large_numbers\), case 2", out),
            "the hang names seed and case", out + err)

        # Bad settings fail every property with a clear message.
        for var, value in [("ORBA_PROPERTY_CASES", "0"), ("ORBA_PROPERTY_SEED", "x1"),
                           ("ORBA_PROPERTY_SHRINK_TIME", "-1")]:
            status, out, _ = run(exe, ["--exact", name], tmp, CI="1", **{var: value})
            expect(status == 101 and f"{var} must be" in out, f"{var}={value} is refused", out)

        # A fuzzer's input replays (and shrinks) as an ordinary run.
        finding = os.path.join(tmp, "finding")
        with open(finding, "wb") as f:
            f.write(bytes([0, 0x03, 0xB6]))  # length 1, then 950
        status, out, _ = run(exe, ["--exact", "props::largest_element_below_900"], tmp, CI="1",
                             ORBA_PROPERTY_REPLAY=finding)
        expect(status == 101 and "the input " + finding + " fails it" in out and
               "draw 2: 900" in out and "ORBA_PROPERTY_REPLAY=" + finding in out,
               "the input replays and shrinks", out)
        with open(finding, "wb") as f:
            f.write(bytes([0, 0, 0, 1]))
        status, out, _ = run(exe, ["--exact", "props::largest_element_below_900"], tmp, CI="1",
                             ORBA_PROPERTY_REPLAY=finding)
        expect(status == 0, "an input that passes passes", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
