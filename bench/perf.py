#!/usr/bin/env python3
"""The per-test cost, realistic-suite and compile-time figures of bench/report.sh, and the table
that report.sh prints and docs/performance.md shows.

  perf.py instructions BIN_DIR OUT.json     callgrind: instructions per test, serial
  perf.py kernel BIN_DIR OUT.json           system and user time, wall time and RSS per test
  perf.py sleep BIN_DIR OUT.json            200 x 10 ms at 16 threads against a bare thread pool
  perf.py realistic BIN_DIR OUT.json        the realistic suite: default run and --test-threads
  perf.py compile ROOT WORK_DIR OUT.json    compile time and peak memory of generated files
  perf.py table JSON...                     the table of every figure found in the files

BIN_DIR holds what report.sh built from bench/suites/gen_perf.py: counted_orbatest,
counted_gtest, bare_threads, bare_sleep, realistic_orbatest, realistic_gtest, and the
side-by-side suites' sleep_orbatest. Environment:
  BENCH_RUNS               runs per figure for wall and CPU times (default 7, medians)
  BENCH_INSTR_TESTS        tests of the callgrind runs (default 1000)
  BENCH_KERNEL_TESTS       tests of the system-time and RSS runs (default 10000)
  BENCH_COMPILE            shapes and sizes, default "header:0 plain:100 plain:1000 plain:10000
                           fixture:100 fixture:1000 fixture:10000 table:1000"
  BENCH_COMPILE_FRAMEWORKS default "orbatest gtest catch2 doctest"
  BENCH_COMPILE_FLAGS      default "-std=c++20 -O2 -DNDEBUG"
  BENCH_COMPILE_TIMEOUT    seconds per compile before it is given up (default 1200)
  BENCH_INCLUDE            orbatest's include directory for the compile figures (default
                           ROOT/include; another checkout's, to compare header versions)
"""
import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("BENCH_RUNS", "7"))
BASE_ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
SUMMARY = re.compile(rb"test result: ok\. (\d+) passed; 0 failed")


def dump(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, sort_keys=True)


# ---- instructions -------------------------------------------------------------------------------

def callgrind_total(argv, env):
    """Instructions executed in user space by the whole process (every thread)."""
    with tempfile.TemporaryDirectory(prefix="orba-bench-cg-") as tmp:
        out = os.path.join(tmp, "cg.out")
        proc = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"]
                              + argv, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        m = re.search(rb"Collected : (\d+)", proc.stderr)
        if proc.returncode != 0 or not m:
            sys.exit(f"callgrind {argv}: status {proc.returncode}\n{proc.stderr[-2000:].decode()}")
        return int(m.group(1))


def instructions(bin_dir, out):
    n = int(os.environ.get("BENCH_INSTR_TESTS", "1000"))
    programs = {
        "orbatest": lambda k: ([os.path.join(bin_dir, "counted_orbatest"), "--test-threads", "1"],
                               dict(BASE_ENV, BENCH_TEST_COUNT=str(k))),
        "gtest": lambda k: ([os.path.join(bin_dir, "counted_gtest")],
                            dict(BASE_ENV, BENCH_TEST_COUNT=str(k))),
        "bare": lambda k: ([os.path.join(bin_dir, "bare_threads"), str(k)], BASE_ENV),
        "bare_named": lambda k: ([os.path.join(bin_dir, "bare_threads"), str(k), "named"],
                                 BASE_ENV),
    }
    result = {"tests": n}
    for name, make in programs.items():
        empty = callgrind_total(*make(0))
        full = callgrind_total(*make(n))
        result[name] = {"empty": empty, "full": full, "per_test": (full - empty) / n}
        print(f"  callgrind {name:<10} {empty:>12,} instructions with no test, {full:>12,} with {n}: "
              f"{(full - empty) / n:,.0f} per test", flush=True)
    for name in ("orbatest", "bare", "bare_named"):
        make = programs[name]
        empty, full = syscall_counts(*make(0)), syscall_counts(*make(n))
        per_test = {call: (full.get(call, 0) - empty.get(call, 0)) / n for call in full}
        per_test = {call: c for call, c in sorted(per_test.items()) if c >= 0.01}
        result[name]["syscalls_per_test"] = per_test
        print(f"  strace {name:<10} system calls per test: {sum(per_test.values()):.2f} ("
              + ", ".join(f"{call} {c:.2f}" for call, c in per_test.items()) + ")", flush=True)
    dump(out, {"instructions": result})


def syscall_counts(argv, env):
    """System calls of the whole process (every thread) by name, from strace -f -c."""
    with tempfile.TemporaryDirectory(prefix="orba-bench-strace-") as tmp:
        out = os.path.join(tmp, "strace.out")
        subprocess.run(["strace", "-f", "-c", "-o", out] + argv, env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        counts = {}
        for line in open(out, encoding="utf-8"):
            fields = line.split()
            # "% time seconds usecs/call calls [errors] syscall"
            if len(fields) >= 5 and fields[3].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
        return counts


# ---- wall, CPU and RSS of the trivial suite -----------------------------------------------------

def run_measured(argv, env, expect_tests=None):
    """Wall, user and system seconds and maximum RSS (KiB) of one run, standard output drained
    from a pipe. The RSS comes from /usr/bin/time: a child forked from this Python process would
    report Python's own resident size as its maximum (the high-water mark survives exec)."""
    with tempfile.NamedTemporaryFile(prefix="orba-bench-rss-") as rss_file:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + argv,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env)
        tail = b""
        while True:
            chunk = proc.stdout.read(1 << 16)
            if not chunk:
                break
            tail = (tail + chunk)[-4096:]
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        proc.stdout.close()
        if proc.returncode != 0:
            sys.exit(f"{argv}: exit status {proc.returncode}")
        if expect_tests is not None:
            m = SUMMARY.search(tail)
            if not m or int(m.group(1)) != expect_tests:
                sys.exit(f"{argv}: unexpected summary in {tail[-300:]!r}")
        maxrss = int(open(rss_file.name, encoding="utf-8").read().split()[-1])
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "rss_kib": maxrss,
            "minflt": usage.ru_minflt}


def interleaved(configs, runs):
    """Runs every configuration once per round, `runs` rounds; medians per configuration."""
    samples = {name: [] for name in configs}
    for _ in range(runs):
        for name, (argv, env, expect) in configs.items():
            samples[name].append(run_measured(argv, env, expect))
    return {name: {key: statistics.median(s[key] for s in runs_) for key in runs_[0]}
            for name, runs_ in samples.items()}


def kernel(bin_dir, out):
    n = int(os.environ.get("BENCH_KERNEL_TESTS", "10000"))
    orba = os.path.join(bin_dir, "counted_orbatest")
    gtest = os.path.join(bin_dir, "counted_gtest")
    bare = os.path.join(bin_dir, "bare_threads")
    env = lambda k: dict(BASE_ENV, BENCH_TEST_COUNT=str(k))
    configs = {
        "bare_0": ([bare, "0"], BASE_ENV, None),
        "bare": ([bare, str(n)], BASE_ENV, None),
        "bare_named": ([bare, str(n), "named"], BASE_ENV, None),
        "orbatest_0": ([orba], env(0), 0),
        "orbatest_serial": ([orba, "--test-threads", "1"], env(n), n),
        "orbatest_default": ([orba], env(n), n),
        "gtest_0": ([gtest], env(0), None),
        "gtest": ([gtest], env(n), None),
    }
    medians = interleaved(configs, RUNS)
    for name, m in medians.items():
        print(f"  {name:<17} wall {m['wall'] * 1e3:9.1f} ms  user {m['user'] * 1e3:8.1f} ms  "
              f"sys {m['sys'] * 1e3:8.1f} ms  max RSS {m['rss_kib'] / 1024:6.1f} MiB", flush=True)
    dump(out, {"kernel": {"tests": n, "runs": RUNS, "medians": medians}})


# ---- 200 x 10 ms against the bare thread pool -------------------------------------------------

def sleep_pool(bin_dir, out):
    """The sleeping suite beside a plain program that does the same with bare threads: how much
    of the distance to the ideal 130 ms is the process and its threads, not the harness. The
    plain program run with no test at all shows how much of it is the process's start and exit."""
    orba = os.path.join(bin_dir, "sleep_orbatest")
    bare = os.path.join(bin_dir, "bare_sleep")
    configs = {
        "orbatest": ([orba], dict(BASE_ENV, ORBA_TEST_THREADS="16"), 200),
        "bare": ([bare, "200", "16", "10"], BASE_ENV, None),
        "bare_0": ([bare, "0", "16", "10"], BASE_ENV, None),
    }
    medians = interleaved(configs, RUNS)
    for name, m in medians.items():
        print(f"  {name:<17} wall {m['wall'] * 1e3:9.1f} ms", flush=True)
    dump(out, {"sleep_pool": {"runs": RUNS, "medians": medians}})


# ---- the realistic suite ------------------------------------------------------------------------

def realistic(bin_dir, out):
    orba = os.path.join(bin_dir, "realistic_orbatest")
    gtest = os.path.join(bin_dir, "realistic_gtest")
    bare = os.path.join(bin_dir, "realistic_bare")
    configs = {
        "orbatest_default": ([orba], BASE_ENV, 2000),
        "gtest": ([gtest], BASE_ENV, None),
        "bare_default": ([bare], BASE_ENV, None),
        "orbatest_t1": ([orba, "--test-threads", "1"], BASE_ENV, 2000),
        "orbatest_t2": ([orba, "--test-threads", "2"], BASE_ENV, 2000),
        "orbatest_t4": ([orba, "--test-threads", "4"], BASE_ENV, 2000),
    }
    medians = interleaved(configs, RUNS)
    for name, m in medians.items():
        print(f"  {name:<17} wall {m['wall'] * 1e3:9.1f} ms  user {m['user'] * 1e3:8.1f} ms  "
              f"sys {m['sys'] * 1e3:8.1f} ms", flush=True)
    dump(out, {"realistic": {"runs": RUNS, "medians": medians}})


# ---- compile time -------------------------------------------------------------------------------

def compile_one(argv, timeout):
    """User+system seconds and peak memory (KiB) of one compile, from /usr/bin/time -v."""
    with tempfile.NamedTemporaryFile(prefix="orba-bench-cc-") as report:
        try:
            proc = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + argv,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=timeout, check=False)
        except subprocess.TimeoutExpired:
            return {"error": f"over {timeout} s"}
        if proc.returncode != 0:
            return {"error": proc.stderr.decode(errors="replace")[-400:]}
        text = open(report.name, encoding="utf-8").read()
    field = lambda label: float(re.search(re.escape(label) + r": ([\d.]+)", text).group(1))
    return {"cpu": field("User time (seconds)") + field("System time (seconds)"),
            "peak_kib": field("Maximum resident set size (kbytes)")}


def compile_(root, work, out):
    specs = os.environ.get("BENCH_COMPILE", "header:0 plain:100 plain:1000 plain:10000 "
                           "fixture:100 fixture:1000 fixture:10000 table:1000").split()
    frameworks = os.environ.get("BENCH_COMPILE_FRAMEWORKS", "orbatest gtest catch2 doctest").split()
    flags = os.environ.get("BENCH_COMPILE_FLAGS", "-std=c++20 -O2 -DNDEBUG").split()
    timeout = int(os.environ.get("BENCH_COMPILE_TIMEOUT", "1200"))
    cxx = os.environ.get("CXX", "g++")
    include = os.environ.get("BENCH_INCLUDE", os.path.join(root, "include"))
    listing = subprocess.run([sys.executable, os.path.join(root, "bench/suites/gen_compile.py"),
                              include, work] + specs,
                             check=True, capture_output=True, text=True).stdout
    results = {}
    if os.path.exists(out):
        results = json.load(open(out, encoding="utf-8")).get("compile", {})
    for line in listing.splitlines():
        shape, n, fw, path = line.split(" ", 3)
        if fw not in frameworks:
            continue
        argv = [cxx] + flags + ["-I", include, "-c", path, "-o", os.devnull]
        r = compile_one(argv, timeout)
        results[f"{shape}:{n}:{fw}"] = r
        shown = (f"{r['cpu']:8.2f} s CPU  {r['peak_kib'] / 1024:7.1f} MiB peak" if "cpu" in r
                 else "failed: " + r["error"].strip().splitlines()[-1] if r["error"].strip()
                 else "failed")
        print(f"  compile {shape:<8} {n:>6} {fw:<9} {shown}", flush=True)
        dump(out, {"compile": results, "flags": " ".join(flags)})


# ---- the table ----------------------------------------------------------------------------------

def table(paths):
    data = {}
    for p in paths:
        if os.path.exists(p):
            loaded = json.load(open(p, encoding="utf-8"))
            # Compile figures may come from several runs (say, one per header version): merged,
            # the later file winning for the same file measured twice.
            data.setdefault("compile", {}).update(loaded.pop("compile", {}))
            data.update(loaded)
    if not data.get("compile"):
        data.pop("compile", None)
    rows = []  # (figure, orbatest, reference name, reference, ratio, target, verdict)

    def row(figure, value, ref_name, ref, unit, target=None, fmt="{:,.0f}"):
        ratio = value / ref if ref else float("nan")
        verdict = ""
        if target is not None:
            verdict = "met" if ratio <= target else "MISSED"
        rows.append((figure, fmt.format(value) + unit, ref_name, fmt.format(ref) + unit,
                     f"{ratio:.2f}", f"<= {target}" if target is not None else "", verdict))

    if "instructions" in data:
        i = data["instructions"]
        o, g, b = i["orbatest"]["per_test"], i["gtest"]["per_test"], i["bare"]["per_test"]
        row(f"instructions per test (callgrind, {i['tests']:,} trivial, serial)", o,
            "GoogleTest", g, "", 0.5)
        row("  of which beyond the bare thread", o - b, "bare thread", b, "")
        if "bare_named" in i:
            bn = i["bare_named"]["per_test"]
            row("  of which beyond the named bare thread", o - bn, "named bare thread", bn, "")
        if "syscalls_per_test" in i["orbatest"]:
            so = sum(i["orbatest"]["syscalls_per_test"].values())
            sb = sum(i["bare"]["syscalls_per_test"].values())
            row("system calls per test (strace, serial)", so, "bare thread", sb, "", None,
                "{:.1f}")
            if "syscalls_per_test" in i.get("bare_named", {}):
                sn = sum(i["bare_named"]["syscalls_per_test"].values())
                row("system calls per test (strace, serial)", so, "named bare thread", sn, "",
                    None, "{:.1f}")
    if "kernel" in data:
        k = data["kernel"]
        n, m = k["tests"], k["medians"]
        per = lambda a, z, key: (m[a][key] - m[z][key]) / n
        bare_sys = per("bare", "bare_0", "sys")
        orba_sys = per("orbatest_serial", "orbatest_0", "sys")
        us = lambda s: s * 1e6
        row(f"system time per test beyond the bare thread ({n:,} trivial, serial)",
            us(orba_sys - bare_sys), "bare thread", us(bare_sys), " us", 0.1, "{:.1f}")
        row("page faults per test (serial)", per("orbatest_serial", "orbatest_0", "minflt"),
            "bare thread", per("bare", "bare_0", "minflt"), "", None, "{:.2f}")
        row("user time per test (serial)", us(per("orbatest_serial", "orbatest_0", "user")),
            "GoogleTest", us(per("gtest", "gtest_0", "user")), " us", None, "{:.1f}")
        ms = lambda s: s * 1e3
        row(f"wall, {n:,} trivial tests, serial", ms(m["orbatest_serial"]["wall"]),
            "bare thread", ms(m["bare"]["wall"]), " ms", 1.1, "{:.1f}")
        if "bare_named" in m:
            row(f"wall, {n:,} trivial tests, serial", ms(m["orbatest_serial"]["wall"]),
                "named bare thread", ms(m["bare_named"]["wall"]), " ms", None, "{:.1f}")
        row(f"wall, {n:,} trivial tests, default", ms(m["orbatest_default"]["wall"]),
            "bare thread", ms(m["bare"]["wall"]), " ms", 1.1, "{:.1f}")
        row(f"wall, {n:,} trivial tests, default", ms(m["orbatest_default"]["wall"]),
            "GoogleTest", ms(m["gtest"]["wall"]), " ms", None, "{:.1f}")
        row("wall, empty registry (start-up)", ms(m["orbatest_0"]["wall"]), "GoogleTest",
            ms(m["gtest_0"]["wall"]), " ms", 1.0, "{:.1f}")
        rss = lambda a, z: (m[a]["rss_kib"] - m[z]["rss_kib"]) * 1024 / n
        rss_o = rss("orbatest_serial", "orbatest_0")
        rss_g = rss("gtest", "gtest_0")
        rows.append(("RSS growth per passing test (serial)", f"{rss_o:,.0f} B", "GoogleTest",
                     f"{rss_g:,.0f} B", f"{rss_o / rss_g:.2f}" if rss_g else "",
                     "<= 1024 B", "met" if rss_o <= 1024 else "MISSED"))
    if "tiny" in data:
        t = data["tiny"]
        n, m = t["tests"], t["medians"]
        ms = lambda s: s * 1e3
        d, s1 = m["orbatest default"], m["orbatest --test-threads 1"]
        row(f"wall, {n} tiny tests (30 us), default", ms(d["wall"]), "orbatest serial",
            ms(s1["wall"]), " ms", 0.75, "{:.1f}")
        row(f"wall, {n} tiny tests (30 us), default", ms(d["wall"]), "doctest",
            ms(m["doctest"]["wall"]), " ms", 1.2, "{:.1f}")
        row("system time per tiny test, default", d["sys"] * 1e6 / n, "orbatest serial",
            s1["sys"] * 1e6 / n, " us", 1.5, "{:.1f}")
        di = m["orbatest default, in process"]
        row(f"wall, {n} tiny tests, default, in process", ms(di["wall"]), "named bare, 2 at once",
            ms(m["named bare, 2 at once"]["wall"]), " ms", None, "{:.1f}")
        if "named bare, 2, successors" in m:
            row("  the named bare threads, each starting its successor",
                ms(m["named bare, 2, successors"]["wall"]), "doctest", ms(m["doctest"]["wall"]),
                " ms", None, "{:.1f}")
    if "sleep" in data:
        s = data["sleep"]
        row("wall, 200 x 10 ms sleeping tests, 16 threads", s["orbatest"] * 1e3,
            "ideal", s["ideal"] * 1e3, " ms", 1.1, "{:.1f}")
    if "sleep_pool" in data:
        m = data["sleep_pool"]["medians"]
        row("wall, 200 x 10 ms sleeping tests, 16 threads", m["orbatest"]["wall"] * 1e3,
            "bare threads", m["bare"]["wall"] * 1e3, " ms", None, "{:.1f}")
        if "sleep" in data:
            ideal = data["sleep"]["ideal"] * 1e3
            row("  the bare threads alone", m["bare"]["wall"] * 1e3, "ideal", ideal, " ms", None,
                "{:.1f}")
            if "bare_0" in m:
                row("  the same program with no test (start and exit)",
                    m["bare_0"]["wall"] * 1e3, "ideal", ideal, " ms", None, "{:.1f}")
    if "realistic" in data:
        m = data["realistic"]["medians"]
        g = m["gtest"]["wall"] * 1e3
        row("wall, realistic suite (2,000 tests), default", m["orbatest_default"]["wall"] * 1e3,
            "GoogleTest", g, " ms", 0.6, "{:.1f}")
        if "bare_default" in m:
            row("wall, realistic suite (2,000 tests), default", m["orbatest_default"]["wall"] * 1e3,
                "bare threads", m["bare_default"]["wall"] * 1e3, " ms", None, "{:.1f}")
        for t in (1, 2, 4):
            row(f"wall, realistic suite, --test-threads {t}", m[f"orbatest_t{t}"]["wall"] * 1e3,
                "GoogleTest", g, " ms", None, "{:.1f}")
    if "compile" in data:
        c = data["compile"]
        labels = {"header": "header alone", "plain": "ORBA_TEST", "fixture": "ORBA_TEST_F",
                  "table": "ORBA_TEST_CASES"}
        keys = sorted({tuple(k.split(":")[:2]) for k in c},
                      key=lambda k: (list(labels).index(k[0]), int(k[1])))
        for shape, n in keys:
            o = c.get(f"{shape}:{n}:orbatest", {})
            what = {"header": labels[shape], "table": f"{labels[shape]}, {int(n):,} cases"}.get(
                shape, f"{labels[shape]} x {int(n):,}")
            for fw, ref_name in (("gtest", "GoogleTest"), ("catch2", "Catch2"),
                                 ("doctest", "doctest")):
                r = c.get(f"{shape}:{n}:{fw}")
                if r is None or "cpu" not in r:
                    continue
                if "cpu" not in o:
                    rows.append((f"compile CPU, {what}", "absent" if not o else "failed",
                                 ref_name, f"{r['cpu']:.2f} s", "", "", ""))
                    continue
                main_ref = fw == "gtest" and n == "1000" and shape == "plain"
                row(f"compile CPU, {what}", o["cpu"], ref_name, r["cpu"], " s",
                    0.1 if main_ref else None, "{:.2f}")
                if fw == "gtest":
                    row(f"compile peak memory, {what}", o["peak_kib"] / 1024, ref_name,
                        r["peak_kib"] / 1024, " MiB", 0.5 if main_ref else None, "{:.0f}")
        for shape in ("plain", "fixture"):
            small, big = c.get(f"{shape}:1000:orbatest", {}), c.get(f"{shape}:10000:orbatest", {})
            if "cpu" in small and "cpu" in big:
                row(f"compile CPU, {labels[shape]} x 10,000", big["cpu"], f"x 1,000",
                    small["cpu"], " s", 10, "{:.2f}")
    width = [max(len(r[i]) for r in rows) for i in range(7)] if rows else [0] * 7
    head = ("figure", "orbatest", "reference", "value", "ratio", "target", "")
    width = [max(w, len(h)) for w, h in zip(width, head)]
    line = lambda r: "| " + " | ".join(str(x).ljust(w) for x, w in zip(r, width)) + " |"
    print(line(head))
    print("|" + "|".join("-" * (w + 2) for w in width) + "|")
    for r in rows:
        print(line(r))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    what = sys.argv[1]
    if what == "instructions":
        instructions(sys.argv[2], sys.argv[3])
    elif what == "kernel":
        kernel(sys.argv[2], sys.argv[3])
    elif what == "sleep":
        sleep_pool(sys.argv[2], sys.argv[3])
    elif what == "realistic":
        realistic(sys.argv[2], sys.argv[3])
    elif what == "compile":
        compile_(sys.argv[2], sys.argv[3], sys.argv[4])
    elif what == "table":
        table(sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
