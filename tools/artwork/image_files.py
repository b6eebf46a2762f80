"""Writers for the viewer's resource images, by hand and byte by byte:
palettised BMP (4 and 8 bits per pixel), 16-colour ICO, and a PNG preview.

Images are lists of rows; a row is a list of palette indices (BMP, ICO) or of
(r, g, b) tuples (PNG). Palettes are lists of (r, g, b)."""

import struct
import zlib


def _bmp_rows(rows, bits):
    """Bottom-up rows, each padded to a 4-byte boundary."""
    out = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 8:
            line.extend(row)
        elif bits == 4:
            for i in range(0, len(row), 2):
                right = row[i + 1] if i + 1 < len(row) else 0
                line.append((row[i] << 4) | right)
        elif bits == 1:
            for i in range(0, len(row), 8):
                byte = 0
                for j, bit in enumerate(row[i:i + 8]):
                    byte |= (bit & 1) << (7 - j)
                line.append(byte)
        while len(line) % 4:
            line.append(0)
        out.extend(line)
    return bytes(out)


def _info_header(width, height, bits, colours, image_size):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image_size,
                       2835, 2835, colours, colours)


def _colour_table(palette, entries):
    table = bytearray()
    for i in range(entries):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        table.extend((b, g, r, 0))
    return bytes(table)


def write_bmp(path, rows, palette, bits):
    width, height = len(rows[0]), len(rows)
    entries = 1 << bits
    pixels = _bmp_rows(rows, bits)
    header = _info_header(width, height, bits, entries, len(pixels))
    table = _colour_table(palette, entries)
    offset = 14 + len(header) + len(table)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset))
        f.write(header + table + pixels)


def write_ico(path, images, palette):
    """images: list of (rows of 4-bit indices, rows of 1-bit transparency masks)."""
    blobs = []
    for rows, mask in images:
        size = len(rows)
        xor = _bmp_rows(rows, 4)
        and_mask = _bmp_rows(mask, 1)
        header = _info_header(size, size * 2, 4, 0, len(xor) + len(and_mask))
        blobs.append((size, header + _colour_table(palette, 16) + xor + and_mask))
    directory = struct.pack('<HHH', 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    entries = b''
    for size, blob in blobs:
        entries += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    with open(path, 'wb') as f:
        f.write(directory + entries + b''.join(blob for _, blob in blobs))


def write_png(path, rows):
    width, height = len(rows[0]), len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b in row:
            raw.extend((r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(bytes(raw), 9)))
        f.write(chunk(b'IEND', b''))
