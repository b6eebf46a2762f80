#!/usr/bin/python3
"""Prints bench/run.sh's tables from what corpus_instructions (x86-64) and
corpus_agent32 (i686, ARMv5TE) printed: "count LABEL N", "digest MODE/CASE FNV",
"reply MODE/CASE BYTES" and "size MODE/CASE/CODEC BYTES" lines. The i686 columns
are left out when there are no i686 counts.
Usage: corpus_table.py X86_64.txt I686.txt ARMV5TE.txt"""
import sys


def read(path, digests=None):
    counts, sizes = {}, {}
    with open(path) as lines:
        for line in lines:
            kind, label, value = line.split()
            if kind == "count":
                counts[label] = int(value)
            elif kind == "digest":
                if digests is not None:
                    digests[label] = value
            else:
                sizes[label] = int(value)
    return counts, sizes


def m(n):
    return "%.2f M" % (n / 1e6) if n is not None else "-"


def main():
    digests, digests32, digests_arm = {}, {}, {}
    counts, sizes = read(sys.argv[1], digests)
    counts32, _ = read(sys.argv[2], digests32)
    counts_arm, _ = read(sys.argv[3], digests_arm)
    # Reply lines come in the order the cases ran.
    cases = [label[len("high/"):] for label in sizes if label.startswith("high/")]
    dense = ("photo", "drawing")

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
    print("Targets")
    met = True

    def check(what, ok, figure):
        nonlocal met
        met = met and ok
        print("  %-4s %-64s %s" % ("ok" if ok else "MISS", what, figure))

    for mode, limit in (("high", 4e6), ("low", 3e6)):
        ui_cases = [c for c in cases if not any(d in c for d in dense)]
        worst = max((counts.get("agent/%s/%s" % (mode, c), 0), c) for c in ui_cases)
        figure = "worst %s (%s)" % (m(worst[0]), worst[1])
        if counts_arm:  # informative: the budget is stated for x86-64
            worst_arm = max((counts_arm.get("agent/%s/%s" % (mode, c), 0), c) for c in ui_cases)
            figure += "; ARMv5TE worst %s (%s)" % (m(worst_arm[0]), worst_arm[1])
        check("UI first frames and switches, %s, at most %.0f M" % (mode, limit / 1e6), worst[0] <= limit, figure)
    photo = [c for c in cases if c.startswith("first/photo")]
    for c in photo:
        request = counts.get("agent/high/" + c, 0)
        encode = counts.get("codec/high/%s/kestrane/encode" % c, 1)
        check("photo first frame, High, request / encoding what is sent <= 1.3", request <= 1.3 * encode,
              "%s / %s = %.2f" % (m(request), m(encode), request / encode))
    for mode, lzw, goal_dense, goal_ui in (("high", "libtiff", 1.3, 2.0), ("low", "giflib", 3.0, 3.0)):
        for kind in ("dense", "ui"):
            ratios = []
            for c in cases:
                base = "codec/%s/%s/" % (mode, c)
                ours, theirs = counts.get(base + "kestrane/decode"), counts.get(base + lzw + "/decode")
                if not ours or not theirs or (any(d in c for d in dense) != (kind == "dense")):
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
