#!/usr/bin/python3
"""Prints bench/run.sh's tables from what corpus_instructions (x86-64) and
corpus_agent32 (i686, ARMv5TE) printed: "count LABEL N", "digest MODE/CASE FNV",
"reply MODE/CASE BYTES", "box MODE/CASE PIXELS" and "size MODE/CASE/CODEC BYTES"
lines. The i686 columns are left out when there are no i686 counts.

Each case is judged by what it measures, never by its name: a case whose High
reply carries at least PHOTO_BYTES_PER_PIXEL bytes for each pixel of its
changed rectangle (LZW does not halve it) is a photograph, with the
photograph's budget; every other case has the screen budget, the same for a
program's UI, an illustration or a map.
Usage: corpus_table.py X86_64.txt I686.txt ARMV5TE.txt"""
import sys


PHOTO_BYTES_PER_PIXEL = 1.0
# The decoder comparisons tell dense content (a quarter of the raw bytes or
# more) from UI the same way.
DENSE_BYTES_PER_PIXEL = 0.5
# Instructions a request, (x86-64, ARMv5TE).
SCREEN_BUDGET = (4e6, 5e6)
PHOTO_BUDGET = (8e6, 8e6)
UNCHANGED_BUDGET = (0.3e6, 0.3e6)


def read(path, digests=None, boxes=None):
    counts, sizes = {}, {}
    with open(path) as lines:
        for line in lines:
            kind, label, value = line.split()
            if kind == "count":
                counts[label] = int(value)
            elif kind == "digest":
                if digests is not None:
                    digests[label] = value
            elif kind == "box":
                if boxes is not None:
                    boxes[label] = int(value)
            else:
                sizes[label] = int(value)
    return counts, sizes


def m(n):
    return "%.2f M" % (n / 1e6) if n is not None else "-"


def main():
    digests, digests32, digests_arm, boxes = {}, {}, {}, {}
    counts, sizes = read(sys.argv[1], digests, boxes)
    counts32, _ = read(sys.argv[2], digests32)
    counts_arm, _ = read(sys.argv[3], digests_arm)
    # Reply lines come in the order the cases ran.
    cases = [label[len("high/"):] for label in sizes if label.startswith("high/")]

    def density(case):  # High reply bytes a changed pixel
        pixels = boxes.get("high/" + case, 0)
        return sizes.get("high/" + case, 0) / pixels if pixels else 0.0

    def kind_of(case):
        if case.startswith("unchanged/"):
            return "unchanged"
        return "photo" if density(case) >= PHOTO_BYTES_PER_PIXEL else "screen"

    dense = [c for c in cases if density(c) >= DENSE_BYTES_PER_PIXEL]

    print("Agent request (capture to last write) and viewer reconstruction, instructions"
          " (x64 and i686 by callgrind, ARMv5TE from QEMU's execution log)")
    agent_columns = [("x64", counts), ("ARMv5", counts_arm)] + ([("i686", counts32)] if counts32 else [])
    half = "".join(" %10s" for _ in agent_columns) + " %8s %10s"
    names = []
    for mode in ("High", "Low"):
        names += ["%s %s" % (mode, name) for name, _ in agent_columns] + ["bytes", "viewer"]
    header = ("%-40s" + half + " |" + half) % tuple(["case"] + names)
    print(header)
    print("-" * len(header))
    for case in cases:
        row = [case]
        for mode in ("high", "low"):
            key = mode + "/" + case
            row += [m(column.get("agent/" + key)) for _, column in agent_columns]
            row += [str(sizes.get(key, "-")), m(counts.get("viewer/" + key))]
        print(("%-40s" + half + " |" + half) % tuple(row))

    print()
    print("The same delta bytes through each codec: bytes, encode and decode instructions")
    for mode, lzw in (("high", "libtiff"), ("low", "giflib")):
        codecs = ["kestrane", lzw, "zlib-1", "zstd-1"]
        header = "%-5s %-40s" % (mode, "case") + "".join(" | %-24s" % c for c in codecs)
        print(header)
        print("-" * len(header))
        for case in cases:
            base = "codec/%s/%s/" % (mode, case)
            if base + "kestrane/encode" not in counts:
                continue
            cells = ""
            for c in codecs:
                cells += " | %7s %8s %7s" % (sizes.get(base + c, "-"), m(counts.get(base + c + "/encode")),
                                             m(counts.get(base + c + "/decode")))
            print("%-5s %-40s%s" % (mode, case, cells))

    print()
    print("Budgets: every case as measured (bytes: High reply bytes a changed pixel; %.1f or more is a photograph)"
          % PHOTO_BYTES_PER_PIXEL)
    cells = ("High x64", "High ARMv5", "Low x64", "Low ARMv5")
    header = "%-40s %-9s %5s %13s" % ("case", "kind", "bytes", "budget") + "".join(" %12s" for _ in cells) % cells
    print(header)
    print("-" * len(header))
    budgets = {"screen": SCREEN_BUDGET, "photo": PHOTO_BUDGET, "unchanged": UNCHANGED_BUDGET}
    misses = {}  # kind -> [(figure, label)] over budget
    worst = {}   # (kind, column) -> (count, case)
    for case in cases:
        k = kind_of(case)
        row = "%-40s %-9s %5.2f %13s" % (case, k, density(case), "%s/%s" % tuple(m(b) for b in budgets[k]))
        for mode in ("high", "low"):
            for arch, column in ((0, counts), (1, counts_arm)):
                n = column.get("agent/%s/%s" % (mode, case))
                over = n is not None and n > budgets[k][arch]
                row += " %12s" % ((m(n) + (" !" if over else "  ")) if n is not None else "-")
                if over:
                    misses.setdefault(k, []).append("%s %s %s" % (mode, ("x64", "ARMv5")[arch], case))
                if n is not None:
                    worst[(k, arch)] = max(worst.get((k, arch), (0, "")), (n, mode + " " + case))
        print(row)

    print()
    print("Targets")
    met = True

    def check(what, ok, figure):
        nonlocal met
        met = met and ok
        print("  %-4s %-64s %s" % ("ok" if ok else "MISS", what, figure))

    for k, what in (("screen", "every case that is not a photograph"), ("photo", "photographs"),
                    ("unchanged", "an unchanged screen")):
        if (k, 0) not in worst:
            continue
        figure = "worst %s (%s)" % (m(worst[(k, 0)][0]), worst[(k, 0)][1])
        if (k, 1) in worst:
            figure += "; ARMv5TE worst %s (%s)" % (m(worst[(k, 1)][0]), worst[(k, 1)][1])
        budget = budgets[k]
        check("%s, both modes, at most %s x64, %s ARMv5TE" % (what, m(budget[0]), m(budget[1])),
              not misses.get(k), figure + ("; over: " + ", ".join(misses[k]) if misses.get(k) else ""))
    for c in [c for c in cases if kind_of(c) == "photo" and c.startswith("first/")]:
        request = counts.get("agent/high/" + c, 0)
        encode = counts.get("codec/high/%s/kestrane/encode" % c, 1)
        check("photo first frame, High, request / encoding what is sent <= 1.3", request <= 1.3 * encode,
              "%s / %s = %.2f (%s)" % (m(request), m(encode), request / encode, c))
    for mode, lzw, goal_dense, goal_ui in (("high", "libtiff", 1.3, 2.0), ("low", "giflib", 3.0, 3.0)):
        for kind in ("dense", "ui"):
            ratios = []
            for c in cases:
                base = "codec/%s/%s/" % (mode, c)
                ours, theirs = counts.get(base + "kestrane/decode"), counts.get(base + lzw + "/decode")
                if not ours or not theirs or ((c in dense) != (kind == "dense")):
                    continue
                ratios.append((theirs / ours, c))
            if not ratios:
                continue
            goal = goal_dense if kind == "dense" else goal_ui
            worst = min(ratios)
            check("%s decoder vs %s on %s content, at least %.1f x" % (mode, lzw, kind, goal), worst[0] >= goal,
                  "worst %.2f x (%s)" % worst)
    small = [c for c in cases if 16 < sizes.get("low/" + c, 0) < 4096 + 16]
    for what, key in (("decoder", "codec/low/%s/kestrane/decode"), ("reconstruction", "viewer/low/%s")):
        if small:
            worst = max((counts.get(key % c, 0), c) for c in small)
            check("Low %s under 0.2 M a call for payloads under 4 KB" % what, worst[0] < 2e5,
                  "worst %s (%s)" % (m(worst[0]), worst[1]))
    for name, other in (("i686", digests32), ("ARMv5TE", digests_arm)):
        if other:
            same = all(other.get(k) == v for k, v in digests.items())
            check("%s agent's replies equal the x86-64 ones byte for byte" % name, same,
                  "%d replies compared" % len(other))
    print("all targets met" if met else "not every target met")


main()
