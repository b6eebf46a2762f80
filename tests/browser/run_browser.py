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
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import browser_harness  # noqa: E402

GROUPS = ['display', 'input', 'recording', 'sharing', 'link', 'access', 'via', 'othersite',
          'lab']
SKIPPED = 77


def run_group(name, native):
    module = __import__('page_' + name)
    paths = browser_harness.Paths(native)
    for needed in (paths.host, paths.cli, browser_harness.CHROMIUM, browser_harness.CHROMEDRIVER):
        if not os.path.exists(needed):
            print('missing %s' % needed)
            return 1
    results = []

    def report(title, function):
        started = time.monotonic()
        try:
            function()
            results.append(True)
            print('PASS %s (%.1f s)' % (title, time.monotonic() - started), flush=True)
        except browser_harness.Skip:
            raise
        except browser_harness.Failure as failure:
            results.append(False)
            print('FAIL %s: %s' % (title, failure), flush=True)
        except Exception:  # a harness fault fails this check, not the run
            results.append(False)
            print('FAIL %s: %s' % (title, traceback.format_exc()), flush=True)

    session = browser_harness.Session(native, name)
    try:
        try:
            module.run(session, report)
        except browser_harness.Skip as reason:
            print('SKIP %s: %s' % (name, reason), flush=True)
            return SKIPPED
        except browser_harness.Failure as failure:
            results.append(False)
            print('FAIL %s set-up: %s' % (name, failure), flush=True)
    finally:
        keep = os.environ.get('KESTRANE_BROWSER_KEEP') == '1'
        session.close(keep=keep)
        if keep:
            print('work folder kept: %s' % session.workdir)
    passed = sum(results)
    print('%d passed, %d failed' % (passed, len(results) - passed))
    return 0 if results and all(results) else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--native', required=True)
    parser.add_argument('--group', choices=GROUPS, required=True)
    args = parser.parse_args()
    return run_group(args.group, args.native)


if __name__ == '__main__':
    sys.exit(main())
