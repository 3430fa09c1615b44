# Draws the reader's icon (a page with a folded corner and text lines) into a 32-bit ICO
# (16, 32 and 48 pixels) and a 48-pixel PNG for the desktop.
# Usage: make_icon.py ofd_reader.ico norvaledocs.png
import struct, sys, zlib

def pixel(x, y, n):
    s = n / 32.0
    fx, fy = x / s, y / s
    left, right, top, bottom, fold = 7, 26, 3, 29, 6
    if not (left <= fx < right and top <= fy < bottom):
        return (0, 0, 0, 0)
    if fx - (right - fold) > fy - top:       # cut corner
        return (0, 0, 0, 0)
    if fx >= right - fold and fy < top + fold:  # the fold
        return (0xc0, 0x39, 0x2b, 255)
    border = 1.6 / 1.0
    if fx < left + border or fx >= right - border or fy >= bottom - border or fy < top + border \
            or abs((fx - (right - fold)) - (fy - top)) < border:
        return (0x2b, 0x57, 0x97, 255)
    for ly, lend in ((13, 23), (17, 23), (21, 19), (25, 22)):
        if ly <= fy < ly + 1.5 and 10 <= fx < lend:
            return (0x2b, 0x57, 0x97, 255)
    return (0xf7, 0xf7, 0xf2, 255)

def dib(n):
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''
    for y in range(n - 1, -1, -1):
        for x in range(n):
            r, g, b, a = pixel(x + 0.5, y + 0.5, n)
            rows += bytes((b, g, r, a))
    mask_row = ((n + 31) // 32) * 4
    return header + rows + b'\0' * mask_row * n

sizes = (16, 32, 48)
images = [dib(n) for n in sizes]
out = struct.pack('<HHH', 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for n, data in zip(sizes, images):
    out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b''.join(images)
open(sys.argv[1], 'wb').write(out)

def png(n):
    raw = b''
    for y in range(n):
        raw += b'\0' + b''.join(bytes(pixel(x + 0.5, y + 0.5, n)) for x in range(n))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

open(sys.argv[2], 'wb').write(png(48))
