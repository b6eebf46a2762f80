"""The case's geometry, read from viewer/core/case_layout.def, the table the
viewer and the gateway are built from: so the artwork and the tests use the
very numbers the programs do.

    PICTURE = (width, height); SCREEN = (x, y); OPENING = (right, bottom)
    PIECES = [(name, x, y, w, h), ...]; HOT_SPOTS = [(name, x, y, w, h, key), ...]
"""

import os
import re

DEF_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                        'viewer', 'core', 'case_layout.def')
_ENTRY = re.compile(r'^(CASE_[A-Z_]+)\(([^)]*)\)\s*$')


def _value(text):
    text = text.strip()
    return int(text, 0) if re.match(r'^(0x[0-9A-Fa-f]+|\d+)$', text) else text


def _entries(path=DEF_FILE):
    with open(path) as source:
        for line in source:
            match = _ENTRY.match(line.strip())
            if match:
                yield match.group(1), tuple(_value(v) for v in match.group(2).split(','))


def _load():
    table = {'CASE_PIECE': [], 'CASE_HOT_SPOT': []}
    for kind, values in _entries():
        if kind in table:
            table[kind].append(values)
        else:
            table[kind] = values
    return table


_TABLE = _load()
PICTURE = _TABLE['CASE_PICTURE']
SCREEN = _TABLE['CASE_SCREEN']
OPENING = _TABLE['CASE_OPENING']
PIECES = _TABLE['CASE_PIECE']
HOT_SPOTS = _TABLE['CASE_HOT_SPOT']


def hot_spot(name):
    """(x, y, w, h, key) of the named drawn button."""
    for spot in HOT_SPOTS:
        if spot[0] == name:
            return spot[1:]
    raise KeyError(name)
