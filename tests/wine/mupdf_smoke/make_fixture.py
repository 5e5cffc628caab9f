#!/usr/bin/env python3
"""Writes the smoke check's PDF: one page per part of MuPDF that the Windows build must carry.

  make_fixture.py out.pdf image.jpg image.jp2

Page 1: filled and stroked vector paths (rasteriser, anti-aliasing); page 2: a JPEG (libjpeg);
page 3: a JPEG 2000 image (openjpeg); page 4: text in unembedded Base 14 fonts (the compiled-in
fonts, freetype); page 5: a Flate-compressed content stream (zlib).
"""
import struct
import sys
import zlib


def jpeg_size(data):
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise ValueError("no JPEG frame header")


def jp2_size(data):
    # The image header box of the JP2 header: height, then width.
    i = data.find(b"ihdr")
    if i < 0:
        raise ValueError("no JPEG 2000 image header")
    h, w = struct.unpack(">II", data[i + 4:i + 12])
    return w, h


def main():
    out, jpg_path, jp2_path = sys.argv[1:4]
    jpg = open(jpg_path, "rb").read()
    jp2 = open(jp2_path, "rb").read()
    jw, jh = jpeg_size(jpg)
    kw, kh = jp2_size(jp2)

    vector = (b"1 0 0 rg 50 600 200 150 re f\n"
              b"0 0 1 RG 6 w 60 400 m 150 700 300 100 400 500 c S\n"
              b"0 0.6 0 rg 300 300 m 500 320 l 420 480 l h f\n"
              b"0.2 g 1.5 w 50 50 m 545 792 l S\n")
    photo = b"q 400 0 0 300 100 300 cm /Im Do Q\n"
    text = (b"BT /F1 28 Tf 50 700 Td (Helvetica: printing right) Tj ET\n"
            b"BT /F2 28 Tf 50 600 Td (Times-Roman: 0123456789) Tj ET\n"
            b"BT /F3 20 Tf 50 500 Td (Courier-Bold: Quillet) Tj ET\n")
    deflated = zlib.compress(b"0.5 0 0.5 rg 100 100 395 600 re f 1 1 0 rg 200 200 100 100 re f\n")

    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    def stream(data, extra=b""):
        return b"<< /Length %d %s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"

    fonts = b"<< /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R >>"
    f1 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    f2 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>")
    f3 = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>")
    im_jpg = add(stream(jpg, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                             b"/BitsPerComponent 8 /Filter /DCTDecode" % (jw, jh)))
    # Width and Height are required of every image; the colour space may come from the codestream.
    im_jp2 = add(stream(jp2, b"/Type /XObject /Subtype /Image /Width %d /Height %d /Filter /JPXDecode"
                             % (kw, kh)))
    contents = [
        (add(stream(vector)), b"<< >>"),
        (add(stream(photo)), b"<< /XObject << /Im %d 0 R >> >>" % im_jpg),
        (add(stream(photo)), b"<< /XObject << /Im %d 0 R >> >>" % im_jp2),
        (add(stream(text)), b"<< /Font " + fonts % (f1, f2, f3) + b" >>"),
        (add(stream(deflated, b"/Filter /FlateDecode")), b"<< >>"),
    ]
    pages_id = len(objects) + 1 + len(contents)
    kids = []
    for content, resources in contents:
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                        b"/Resources %s >>" % (pages_id, content, resources)))
    assert add(b"<< /Type /Pages /Kids [%s] /Count %d >>"
               % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))) == pages_id
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)

    pdf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    pdf += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    open(out, "wb").write(pdf)


if __name__ == "__main__":
    main()
