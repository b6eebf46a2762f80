"""Median-cut palette for the 8-bit skin bitmaps, and nearest-colour mapping."""


def _to_int(pixel):
    return tuple(int(round(c)) for c in pixel)


def median_cut(pixels, colours=256):
    """pixels: list of (r, g, b) integer tuples. Returns a palette."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    boxes = [list(counts.items())]
    while len(boxes) < colours:
        # Split the box with the widest channel range (weighted by its pixels).
        best, best_score, best_channel = None, -1, 0
        for index, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for channel in range(3):
                values = [c[channel] for c, _ in box]
                spread = max(values) - min(values)
                score = spread * sum(n for _, n in box) ** 0.5
                if score > best_score:
                    best, best_score, best_channel = index, score, channel
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda item: item[0][best_channel])
        total = sum(n for _, n in box)
        running, cut = 0, 1
        for i, (_, n) in enumerate(box):
            running += n
            if running * 2 >= total:
                cut = min(max(i, 1), len(box) - 1)
                break
        boxes.extend([box[:cut], box[cut:]])
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(int(round(sum(c[k] * n for c, n in box) / total)) for k in range(3)))
    return palette


def map_to_palette(rows, palette):
    cache = {}
    out = []
    for row in rows:
        line = []
        for p in row:
            index = cache.get(p)
            if index is None:
                index = min(range(len(palette)),
                            key=lambda i: sum((palette[i][k] - p[k]) ** 2 for k in range(3)))
                cache[p] = index
            line.append(index)
        out.append(line)
    return out


def integer_rows(rows):
    return [[_to_int(p) for p in row] for row in rows]
