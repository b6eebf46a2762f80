"""The loop that the runners of end-to-end checks share (tests/e2e/run_e2e.py
under Wine, tests/browser/run_browser.py in Chromium).

A group module's run(session, report) calls report(title, function) once
per check. Each check prints one line, PASS or FAIL with the reason; the
group ends with "N passed, N failed" and gives 0 only when every check
passed (and at least one ran), or SKIPPED when the group raised `skip`."""

import os
import time
import traceback

SKIPPED = 77


class _NeverRaised(Exception):
    pass


def run_group(name, session, module, failure, keep_variable, skip=None, each=None):
    """Runs the group against `session` and closes the session (keeping its
    work folder when `keep_variable` is 1). `failure` is the harness's
    failed-check exception: its text is the reason; anything else is a
    harness fault, shown with its traceback, and fails only that check.
    `each`, when given, is called before every check and returns what to
    call after it (tidying up what the check left running)."""
    skip = skip or _NeverRaised
    results = []

    def report(title, function):
        started = time.monotonic()
        after = each() if each else None
        try:
            function()
            results.append(True)
            print('PASS %s (%.1f s)' % (title, time.monotonic() - started), flush=True)
        except skip:
            raise
        except failure as reason:
            results.append(False)
            print('FAIL %s: %s' % (title, reason), flush=True)
        except Exception:  # a harness fault fails this check, not the run
            results.append(False)
            print('FAIL %s: %s' % (title, traceback.format_exc()), flush=True)
        finally:
            if after:
                after()

    try:
        try:
            module.run(session, report)
        except skip as reason:
            print('SKIP %s: %s' % (name, reason), flush=True)
            return SKIPPED
        except failure as reason:
            results.append(False)
            print('FAIL %s set-up: %s' % (name, reason), flush=True)
    finally:
        keep = os.environ.get(keep_variable) == '1'
        session.close(keep=keep)
        if keep:
            print('work folder kept: %s' % session.workdir)
    passed = sum(results)
    print('%d passed, %d failed' % (passed, len(results) - passed))
    return 0 if results and all(results) else 1
