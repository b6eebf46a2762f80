#!/usr/bin/env python3
"""Runs one group of checks of the gateway's page in headless Chromium,
against `kestrane-cli serve` and the simulated handheld of a native build.

    run_browser.py --native BUILD --group NAME

Each group prints one line per check and ends with "N passed, N failed"; its
exit code is 0 only when every check passed, and 77 when the group's feature
is not in this build (the reason is printed). With KESTRANE_BROWSER_KEEP=1
the work folder (logs, profiles) is kept."""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'support'))

import browser_harness  # noqa: E402
import check_runner  # noqa: E402

GROUPS = ['display', 'input', 'recording', 'sharing', 'link', 'access', 'via', 'othersite',
          'lab']


def run_group(name, native):
    module = __import__('page_' + name)
    paths = browser_harness.Paths(native)
    for needed in (paths.host, paths.cli, browser_harness.CHROMIUM, browser_harness.CHROMEDRIVER):
        if not os.path.exists(needed):
            print('missing %s' % needed)
            return 1
    session = browser_harness.Session(native, name)
    return check_runner.run_group(name, session, module, browser_harness.Failure,
                                  'KESTRANE_BROWSER_KEEP', skip=browser_harness.Skip)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--native', required=True)
    parser.add_argument('--group', choices=GROUPS, required=True)
    args = parser.parse_args()
    return run_group(args.group, args.native)


if __name__ == '__main__':
    sys.exit(main())
