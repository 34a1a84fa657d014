"""Configures, builds and runs a nested CMake project against the installed orbatest. Every
command is a step of tests/steps.py: announced, limited in time, and reported with its output when
it fails or runs out of time."""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import steps  # noqa: E402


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


Failure = steps.StepFailed


def run(cmd, env=None, check=True, cwd=None, what=None, timeout=300):
    """Runs cmd as a step (named `what`, else by its program); returns (status, stdout, stderr)
    as texts."""
    return steps.run(what or os.path.basename(str(cmd[0])), cmd, timeout, cwd=cwd, env=env,
                     check=check)


def configure_and_build(args, extra_defs=(), build_timeout=600):
    """Configures and builds args.source in a fresh args.build, two jobs at a time."""
    shutil.rmtree(args.build, ignore_errors=True)
    cmd = [args.cmake, "-S", args.source, "-B", args.build, "-G", args.generator,
           f"-DCMAKE_CXX_COMPILER={args.cxx}", f"-DCMAKE_CXX_FLAGS={args.cxx_flags}",
           f"-DCMAKE_PREFIX_PATH={args.prefix}"]
    if args.build_type:
        cmd.append(f"-DCMAKE_BUILD_TYPE={args.build_type}")
    cmd += list(extra_defs)
    run(cmd, what=f"configure {os.path.basename(args.source)}", timeout=300)
    run([args.cmake, "--build", args.build, "-j2"], what=f"build {os.path.basename(args.source)}",
        timeout=build_timeout)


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
