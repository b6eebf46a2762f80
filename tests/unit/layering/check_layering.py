#!/usr/bin/env python3
"""Fails when a source includes a header from a folder it must not depend on.

    check_layering.py SOURCE_ROOT      check the tree
    check_layering.py --self-test      check that a wrong arrow is caught

Every #include "..." in every source file under the root is resolved (next
to the including file first, then from the root, as the build does) and its
folder looked up in ALLOWED. A folder that has no row fails too, so a new
one has to say where it stands."""

import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True

# The remote API as its callers see it; the rest of rapi/ is the stand-in's own.
RAPI_PUBLIC = {'rapi/rapi_client.h', 'rapi/rapi_results.h'}
ANYTHING = None

# Folder -> the folders its sources may include from (their own always).
# 'rapi-public' means only the headers in RAPI_PUBLIC.
ALLOWED = {
    'protocol': set(),
    'codec': set(),
    'agent': {'protocol', 'codec'},
    'rapi': {'common', 'protocol', 'codec'},
    'viewer/core': {'common', 'protocol', 'codec', 'rapi-public'},
    'viewer/win32': {'viewer/core', 'viewer/resources', 'protocol', 'codec', 'rapi-public'},
    'viewer/resources': set(),
    'common': set(),
    'cli': {'common', 'viewer/core', 'agent', 'rapi', 'protocol', 'codec'},
    'handheld': {'common', 'agent', 'rapi', 'protocol', 'codec'},
    'tests': ANYTHING,
    'bench': ANYTHING,
    'tools': ANYTHING,
}

SOURCE = re.compile(r'\.(h|hpp|c|cc|cpp|inl|rc)$')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SKIPPED_DIRS = {'.git', 'build'}


def folder_of(relative):
    """The layer a path belongs to: viewer/ splits into its subfolders,
    everything else goes by its top folder (handheld/shell is handheld)."""
    parts = relative.split('/')
    if len(parts) < 2:
        return ''
    if parts[0] == 'viewer' and len(parts) > 2:
        return 'viewer/' + parts[1]
    return parts[0]


def may_include(source_folder, target):
    allowed = ALLOWED[source_folder]
    target_folder = folder_of(target)
    if allowed is ANYTHING or target_folder == source_folder:
        return True
    if target_folder in allowed:
        return True
    return 'rapi-public' in allowed and target in RAPI_PUBLIC


def resolve(root, source, included):
    beside = os.path.normpath(os.path.join(os.path.dirname(source), included))
    if os.path.exists(os.path.join(root, beside)):
        return beside.replace(os.sep, '/')
    return os.path.normpath(included).replace(os.sep, '/')


def sources(root):
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS)
        for name in sorted(files):
            if SOURCE.search(name):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, '/')


def violations(root):
    found = []
    for source in sources(root):
        folder = folder_of(source)
        if folder == '':
            continue  # files at the root are not code of a layer
        if folder not in ALLOWED:
            found.append('%s: folder %s has no row in the layering table' % (source, folder))
            continue
        with open(os.path.join(root, source), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            target = resolve(root, source, match.group(1))
            if not os.path.exists(os.path.join(root, target)):
                continue  # generated in the build tree (kestrane_version.h), not a layer's
            if not may_include(folder, target):
                line = text.count('\n', 0, match.start()) + 1
                found.append('%s:%d: %s must not include %s' % (source, line, folder, target))
    return found


def self_test():
    """A tree with one arrow each way: only the wrong one is reported."""
    root = tempfile.mkdtemp(prefix='layering-')
    try:
        files = {
            'protocol/a.h': '#pragma once\n',
            'rapi/rapi_client.h': '#pragma once\n',
            'rapi/socket.h': '#pragma once\n',
            'viewer/core/link.cpp': '#include "protocol/a.h"\n#include "rapi/rapi_client.h"\n',
            'viewer/win32/w.h': '#pragma once\n',
            'agent/bad.cpp': '#include "protocol/a.h"\n#include "viewer/win32/w.h"\n',
            'viewer/core/inner.cpp': '#include "rapi/socket.h"\n',
            'newfolder/x.cpp': '\n',
        }
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        found = violations(root)
        expected = ['agent/bad.cpp:2: agent must not include viewer/win32/w.h',
                    'newfolder/x.cpp: folder newfolder has no row in the layering table',
                    'viewer/core/inner.cpp:1: viewer/core must not include rapi/socket.h']
        if found != expected:
            print('self-test: got %s, want %s' % (found, expected))
            return 1
        print('self-test: the wrong arrows were caught')
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = violations(sys.argv[1])
    for line in found:
        print(line)
    print('%d include(s) against the layering' % len(found))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
