"""Configures, builds and runs a nested CMake project against the installed orbatest."""

import argparse
import os
import shutil
import subprocess
import sys


def parser(description):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--cmake", required=True)
    p.add_argument("--ctest", required=True)
    p.add_argument("--generator", required=True)
    p.add_argument("--cxx", required=True)
    p.add_argument("--cxx-flags", default="")
    p.add_argument("--build-type", default="")
    p.add_argument("--prefix", required=True, help="where orbatest is installed")
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    return p


class Failure(Exception):
    pass


def run(cmd, env=None, check=True, cwd=None):
    """Runs cmd; returns (status, stdout, stderr) as texts."""
    proc = subprocess.run(cmd, capture_output=True, env=env, cwd=cwd)
    out = proc.stdout.decode("utf-8", "replace")
    err = proc.stderr.decode("utf-8", "replace")
    if check and proc.returncode != 0:
        raise Failure(f"{cmd} exited with {proc.returncode}\n--- stdout\n{out}\n--- stderr\n{err}")
    return proc.returncode, out, err


def configure_and_build(args, extra_defs=()):
    """Configures and builds args.source in a fresh args.build."""
    shutil.rmtree(args.build, ignore_errors=True)
    cmd = [args.cmake, "-S", args.source, "-B", args.build, "-G", args.generator,
           f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_CXX_FLAGS={args.cxx_flags}",
           f"-DCMAKE_PREFIX_PATH={args.prefix}"]
    if args.build_type:
        cmd.append(f"-DCMAKE_BUILD_TYPE={args.build_type}")
    cmd += list(extra_defs)
    run(cmd)
    run([args.cmake, "--build", args.build, "-j1"])


def expect(cond, message, *details):
    if not cond:
        raise Failure(message + "".join("\n--- detail\n" + str(d) for d in details))


def main(body, args):
    try:
        body(args)
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    print("ok")
    return 0


def env_without(*names):
    env = dict(os.environ)
    for n in names:
        env.pop(n, None)
    return env
