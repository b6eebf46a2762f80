#!/usr/bin/env python3
"""Runs one group of end-to-end checks of kestrane.exe under Wine, or sets up
and removes the Wine prefix that the groups of one run share.

    run_e2e.py --native BUILD --windows BUILD --prefix DIR --group NAME
    run_e2e.py --prefix DIR --make-prefix | --remove-prefix

Each group prints one line per check and ends with "N passed, N failed"; its
exit code is 0 only when every check passed. With KESTRANE_E2E_SHOTS=DIR the
screenshots are kept there; with KESTRANE_E2E_KEEP=1 the work folder too."""

import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'support'))

import check_runner  # noqa: E402
import harness  # noqa: E402

GROUPS = ['display', 'input', 'recording', 'lifecycle', 'small_screen']


def run_group(name, args):
    module = __import__('checks_' + name)
    paths = harness.Paths(args.native, args.windows)
    for needed in (paths.host, paths.viewer):
        if not os.path.exists(needed):
            print('missing %s' % needed)
            return 1
    # A group may ask for a display of its own size (SCREEN, Xvfb's WxHxD).
    session = harness.Session(paths, args.prefix, name, getattr(module, 'SCREEN', None))

    def each():  # what a check started, it stops
        started = len(session.processes)
        return lambda: session.stop_started_since(started)

    return check_runner.run_group(name, session, module, harness.Failure, 'KESTRANE_E2E_KEEP',
                                  each=each)


GROUPS.append('rapi_dll')  # the viewer bound to a rapi.dll beside it
GROUPS.append('smoke')  # a short walk, for the i686 build under a 32-bit Wine


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--native')
    parser.add_argument('--windows')
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--group', choices=GROUPS)
    parser.add_argument('--make-prefix', action='store_true')
    parser.add_argument('--remove-prefix', action='store_true')
    args = parser.parse_args()
    if args.make_prefix:
        shutil.rmtree(args.prefix, ignore_errors=True)
        xvfb = harness.Xvfb(os.path.dirname(os.path.abspath(args.prefix)))
        try:
            harness.WinePrefix(args.prefix, xvfb.display).boot()
        finally:
            xvfb.stop()
        ok = os.path.exists(os.path.join(args.prefix, 'system.reg'))
        print('wine prefix %s: %s' % (args.prefix, 'ready' if ok else 'FAILED'))
        return 0 if ok else 1
    if args.remove_prefix:
        harness.WinePrefix(args.prefix, ':0').wait_idle()
        shutil.rmtree(args.prefix, ignore_errors=True)
        return 0
    return run_group(args.group, args)


if __name__ == '__main__':
    sys.exit(main())
