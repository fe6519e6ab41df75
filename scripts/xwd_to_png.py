#!/usr/bin/env python3
"""Pictures of an X window dump (xwd, 24/32-bit TrueColor ZPixmap), for the
Windows shots (scripts/windows.sh):

  xwd_to_png.py IN.xwd OUT.png   writes the dump as a PNG
  xwd_to_png.py --nav IN.xwd SCALE
                                 prints the centres "x y" of the window's
                                 page buttons after the selected one (filled
                                 wide bands in the sidebar, 188 px wide at
                                 100 %), one a line
"""
import struct
import sys
import zlib

ACCENT = (0xA3, 0xE6, 0x35)  # the selected page button
BUTTON = (0x2C, 0x2C, 0x2C)  # the others


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _map_entries,
     ncolors) = fields[:20]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or depth < 24:
        sys.exit("xwd_to_png: only 24/32-bit ZPixmap dumps")
    pixels = data[header_size + ncolors * 12:]
    bpp = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * bpp]
        row = []
        for x in range(width):
            v = int.from_bytes(line[x * bpp:x * bpp + bpp], order)
            row.append(((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs))
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def bands(rows, colour, min_run):
    """Row ranges where one horizontal run of `colour` is at least min_run long."""
    found, start = [], None
    for y, row in enumerate(rows):
        run = best = 0
        left = best_left = 0
        for x, px in enumerate(row):
            if px == colour:
                if run == 0:
                    left = x
                run += 1
                if run > best:
                    best, best_left = run, left
            else:
                run = 0
        hit = best >= min_run
        if hit and start is None:
            start, x0, w = y, best_left, best
        if not hit and start is not None:
            found.append((start, y - 1, x0, w))
            start = None
    return found


def nav_buttons(rows, scale):
    edge = 188 * scale // 100
    sidebar = [row[:edge] for row in rows]
    selected = bands(sidebar, ACCENT, edge // 2)
    if not selected:
        return []
    top = selected[0][1]
    others = [b for b in bands(sidebar, BUTTON, edge // 2) if b[0] > top and b[1] - b[0] >= 8]
    return [(x0 + w // 2, (y0 + y1) // 2) for y0, y1, x0, w in others[:2]]


def main():
    if sys.argv[1] == "--nav":
        _w, _h, rows = read_xwd(sys.argv[2])
        for x, y in nav_buttons(rows, int(sys.argv[3])):
            print(x, y)
        return
    width, height, rows = read_xwd(sys.argv[1])
    write_png(sys.argv[2], width, height, rows)


main()
