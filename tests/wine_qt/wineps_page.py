#!/usr/bin/env python3
"""Reads back what Wine's PostScript driver received for the first page of a print job and checks
it against the job's own render: every image must reach the driver 1:1 (its placed size in device
pixels is its pixel size, at a whole pixel), at the expected depth, and together the images must be
the render's pixels exactly, where the render lies.

    wineps_page.py <spooled PostScript> <reference.ppm> <depth: 1, 8 or 24>

reference.ppm.txt starts with "x y": where the render's corner lies on the paper, in device pixels
(its size is the PPM's). The driver counts from the printable area's corner, which is the paper's corner on
these queues (their PPDs have no hardware margins).

The driver writes each StretchDIBits as "X Y translate W H scale", an image dictionary and its
samples (ASCII85 over RunLength): a 1-bit bitmap as an imagemask over a filled background, an 8-bit
one through an indexed colour space, a 24-bit one as RGB.
"""
import base64
import re
import sys


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run_length_decode(data):
    out = bytearray()
    i = 0
    while i < len(data):
        n = data[i]
        i += 1
        if n == 128:
            break
        if n < 128:
            out += data[i:i + n + 1]
            i += n + 1
        else:
            out += bytes([data[i]]) * (257 - n)
            i += 1
    return bytes(out)


def colour(line):
    """The colour a setgray or setrgbcolor line sets, as (r, g, b) bytes."""
    values = [float(v) for v in line.split()[:-1]]
    if len(values) == 1:
        values *= 3
    return tuple(round(v * 255) for v in values)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not fields:
        fail(path + " is not a binary PPM")
    width, height = int(fields.group(1)), int(fields.group(2))
    return width, height, data[fields.end():]


def images_of_first_page(lines):
    """Each image of page 1: (x, y, width, height, depth, rows of RGB bytes)."""
    try:
        start = lines.index("%%Page: 1 1")
    except ValueError:
        fail("the job has no first page")
    images = []
    fill = foreground = (0, 0, 0)
    palette = None
    i = start
    while i < len(lines) and not lines[i].startswith("%%Page: 2") and lines[i] != "%%Trailer":
        line = lines[i]
        if line.endswith(" setgray") or line.endswith(" setrgbcolor"):
            foreground = colour(line)
        elif line == "fill":
            fill = foreground
        elif line.startswith("[/Indexed /DeviceRGB"):
            hex_text = ""
            i += 2  # past the "<" line
            while lines[i] != ">":
                hex_text += lines[i].replace(" ", "")
                i += 1
            raw = bytes.fromhex(hex_text)
            palette = [raw[k:k + 3] for k in range(0, len(raw), 3)]
        elif line.endswith(" translate") and i + 2 < len(lines) and lines[i + 2] == "<<":
            x, y = (int(v) for v in line.split()[:2])
            placed_w, placed_h = (int(v) for v in lines[i + 1].split()[:2])
            i += 3
            entries = {}
            while lines[i] != ">>":
                key, _, value = lines[i].strip().partition(" ")
                entries[key] = value
                i += 1
            kind = lines[i + 1]
            i += 2
            text = ""
            while not lines[i].endswith("~>"):
                text += lines[i]
                i += 1
            text += lines[i][:-2]
            samples = run_length_decode(base64.a85decode(text))
            width, height = int(entries["/Width"]), int(entries["/Height"])
            bits = int(entries["/BitsPerComponent"])
            if (placed_w, placed_h) != (width, height):
                fail("an image of %d x %d pixels was placed at %d x %d device pixels: resampled"
                     % (width, height, placed_w, placed_h))
            if "[0 1 0 1 0 1]" in entries.get("/Decode", ""):
                depth, stride = 24, 3 * width
            elif kind == "imagemask":
                depth, stride = 1, (width + 7) // 8
            else:
                depth, stride = bits, width
            rows = []
            for r in range(height):
                row = samples[r * stride:(r + 1) * stride]
                if depth == 24:
                    rows.append(bytes(row))
                elif depth == 1:
                    # wineps writes the mask so that a 0 bit takes the foreground, 1 the fill.
                    rows.append(b"".join(bytes(foreground if not (row[c // 8] >> (7 - c % 8)) & 1 else fill)
                                         for c in range(width)))
                elif palette is not None:
                    rows.append(b"".join(palette[v] for v in row))
                else:
                    rows.append(b"".join(bytes((v, v, v)) for v in row))
            images.append((x, y, width, height, depth, rows))
        i += 1
    return images


def main():
    if len(sys.argv) != 4:
        fail("usage: wineps_page.py <spooled PostScript> <reference.ppm> <depth>")
    spooled, reference, depth = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(spooled, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    ref_w, ref_h, ref = read_ppm(reference)
    with open(reference + ".txt") as f:
        ref_x, ref_y = (int(v) for v in f.read().split()[:2])

    images = images_of_first_page(lines)
    if not images:
        fail("no image on the first page")
    depths = sorted({image[4] for image in images})
    if depths != [depth]:
        fail("images at %s bits a pixel, not %d" % (depths, depth))
    # Together the images cover one rectangle: the render's place, less at most the device pixel at
    # each edge that lies past the device's printable area.
    left = min(im[0] for im in images)
    top = min(im[1] for im in images)
    right = max(im[0] + im[2] for im in images)
    bottom = max(im[1] + im[3] for im in images)
    if sum(im[2] * im[3] for im in images) != (right - left) * (bottom - top):
        fail("the images leave gaps or overlap")
    if not (0 <= left - ref_x <= 1 and 0 <= top - ref_y <= 1 and 0 <= ref_x + ref_w - right <= 1
            and 0 <= ref_y + ref_h - bottom <= 1):
        fail("the images cover (%d, %d)-(%d, %d), the render lies at (%d, %d)-(%d, %d)"
             % (left, top, right, bottom, ref_x, ref_y, ref_x + ref_w, ref_y + ref_h))
    for x, y, width, height, _, rows in images:
        for r, row in enumerate(rows):
            offset = ((y + r - ref_y) * ref_w + (x - ref_x)) * 3
            if row != ref[offset:offset + 3 * width]:
                column = next(c for c in range(width) if row[3 * c:3 * c + 3] != ref[offset + 3 * c:offset + 3 * c + 3])
                fail("device pixel (%d, %d) is %s, the render has %s"
                     % (x + column, y + r, tuple(row[3 * column:3 * column + 3]),
                        tuple(ref[offset + 3 * column:offset + 3 * column + 3])))
    print("PASS: %d images at %d bits a pixel, 1:1 at (%d, %d)-(%d, %d), the render's pixels exactly; "
          "%d bytes of PostScript" % (len(images), depth, left, top, right, bottom,
                                      sum(len(line) + 1 for line in lines)))


main()
