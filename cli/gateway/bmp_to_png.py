#!/usr/bin/env python3
"""Converts the viewer's skin bitmaps (uncompressed 8-bit paletted or 24-bit
BMP) to 8-bit RGB PNG, for the gateway to serve: bmp_to_png.py IN.bmp OUT.png.
Byte for byte the same output for the same input (no time stamps)."""
import struct
import sys
import zlib


def read_bmp(data):
    if data[:2] != b"BM" or len(data) < 54:
        raise ValueError("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if planes != 1 or compression != 0 or bits not in (8, 24) or width <= 0 or height == 0:
        raise ValueError("unsupported BMP (%d bits, compression %d)" % (bits, compression))
    palette = []
    if bits == 8:
        start = 14 + header_size
        palette = [data[start + 4 * i:start + 4 * i + 3][::-1] for i in range(256)]
    stride = (width * bits // 8 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = y if height < 0 else abs(height) - 1 - y
        row = data[offset + source * stride:offset + source * stride + stride]
        if len(row) < width * bits // 8:
            raise ValueError("BMP pixel data ends early")
        if bits == 8:
            rows.append(b"".join(palette[row[x]] for x in range(width)))
        else:
            rows.append(b"".join(row[3 * x:3 * x + 3][::-1] for x in range(width)))
    return width, abs(height), rows


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bmp_to_png.py IN.bmp OUT.png")
    with open(sys.argv[1], "rb") as source:
        width, height, rows = read_bmp(source.read())
    with open(sys.argv[2], "wb") as target:
        target.write(write_png(width, height, rows))


if __name__ == "__main__":
    main()
