#!/usr/bin/env python3
"""Builds the golden Brother raster streams from the command tables by hand,
independently of the C++ encoder, with a hex dump beside each stream.
Run from this folder; the outputs are committed."""

def le32(n):
    return bytes([n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, (n >> 24) & 0xFF])

def line(pins_dark, line_bytes):
    out = bytearray(line_bytes)
    for p in pins_dark:
        out[p // 8] |= 0x80 >> (p % 8)
    return bytes(out)

def ql(black, red, width_mm):
    has_red = red is not None and len(red) > 0
    s = bytearray(b"\x1b\x69\x61\x01") + bytes(200) + b"\x1b\x40" + b"\x1b\x69\x61\x01"
    s += b"\x1b\x69\x53"
    s += b"\x1b\x69\x7a" + bytes([0x8E, 0x0A, width_mm, 0x00]) + le32(len(black)) + b"\x00\x00"
    s += b"\x1b\x69\x4d\x40" + b"\x1b\x69\x41\x01" + b"\x1b\x69\x4b" + (b"\x09" if has_red else b"\x08")
    s += b"\x1b\x69\x64\x23\x00"
    if has_red:
        for b, r in zip(black, red):
            s += bytes([0x77, 0x01, len(b)]) + b + bytes([0x77, 0x02, len(r)]) + r
    else:
        for b in black:
            s += bytes([0x67, 0x00, len(b)]) + b
    return bytes(s + b"\x1a")

def pt(black, width_mm, page_kind):
    s = bytearray(100) + b"\x1b\x40" + b"\x1b\x69\x61\x01" + b"\x1b\x69\x21\x00"
    s += b"\x1b\x69\x7a" + bytes([0x84, 0x00, width_mm, 0x00]) + le32(len(black)) + bytes([page_kind, 0x00])
    s += b"\x1b\x69\x4d\x40" + b"\x1b\x69\x41\x01" + b"\x1b\x69\x4b\x08" + b"\x1b\x69\x64\x0e\x00" + b"\x4d\x00"
    for b in black:
        s += bytes([0x47, len(b) & 0xFF, len(b) >> 8]) + b
    return bytes(s + b"\x1a")

def write(name, data):
    with open(name + ".bin", "wb") as f:
        f.write(data)
    with open(name + ".hex", "w") as f:
        for off in range(0, len(data), 16):
            chunk = data[off:off + 16]
            f.write("%08x  %s\n" % (off, " ".join("%02x" % c for c in chunk)))

# DK 62 mm: 720 pins, 90 bytes a line; a 3 x 4 image centred at pin 358.
# Column 0 dark top to bottom, column 1 only its top row, column 2 white.
ql_black = [line([358, 359, 360, 361], 90), line([358], 90), line([], 90)]
# Red plane of the same label: only the bottom pixel of column 2.
ql_red = [line([], 90), line([], 90), line([361], 90)]
write("ql-black", ql(ql_black, None, 62))
write("ql-red", ql(ql_black, ql_red, 62))
write("ql-zero-width", ql([], None, 62))

# TZe 24 mm: 128 pins, 16 bytes a line; a 2 x 10 image lands on pins 59-68.
pt_black = [line(range(59, 69), 16), line([59, 68], 16)]
write("pt-kind00", pt(pt_black, 24, 0x00))
write("pt-kind02", pt(pt_black, 24, 0x02))
write("pt-zero-width", pt([], 24, 0x02))
