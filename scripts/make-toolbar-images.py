#!/usr/bin/env python3
"""Draws the toolbar bitmaps: seven 32x32 buttons side by side (Search, Clear,
AutoEdit, Edit, Connect, Upgrade, SearchFilter) on a magenta key colour, in
colour and as disabled grey. Writes data/Images/MainToolbarImage.bmp and
MainToolbarImage_B.bmp as 24-bit bottom-up BMP files."""

import math
import os
import struct

W, H = 32 * 7, 32
KEY = (255, 0, 255)


def blank():
    return [[KEY] * W for _ in range(H)]


def dot(img, x, y, c):
    if 0 <= x < W and 0 <= y < H:
        img[y][x] = c


def disc(img, cx, cy, r, c, inner=0.0):
    for y in range(int(cy - r - 1), int(cy + r + 2)):
        for x in range(int(cx - r - 1), int(cx + r + 2)):
            d = math.hypot(x - cx, y - cy)
            if inner <= d <= r:
                dot(img, x, y, c)


def line(img, x0, y0, x1, y1, c, width=2.0):
    steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 3) + 1
    for i in range(steps + 1):
        t = i / steps
        disc(img, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c)


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            dot(img, x, y, c)


def poly(img, pts, c):
    ys = [p[1] for p in pts]
    for y in range(min(ys), max(ys) + 1):
        xs = []
        for (xa, ya), (xb, yb) in zip(pts, pts[1:] + pts[:1]):
            if (ya <= y < yb) or (yb <= y < ya):
                xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
        xs.sort()
        for a, b in zip(xs[::2], xs[1::2]):
            for x in range(int(round(a)), int(round(b)) + 1):
                dot(img, x, y, c)


BLUE, DARK, GREEN, RED, ORANGE, GREY, WHITE = (
    (40, 100, 200), (40, 40, 60), (40, 160, 70), (200, 50, 50), (230, 140, 30),
    (120, 120, 130), (250, 250, 250))


def draw(img):
    o = 0  # Search: magnifier
    disc(img, o + 13, 13, 9, BLUE, 6.5)
    disc(img, o + 13, 13, 6.4, (200, 225, 255))
    line(img, o + 20, 20, o + 28, 28, DARK, 4)
    o = 32  # Clear: list with a red cross
    for y in (8, 14, 20):
        rect(img, o + 4, y, o + 20, y + 2, GREY)
    line(img, o + 16, 16, o + 28, 28, RED, 3)
    line(img, o + 28, 16, o + 16, 28, RED, 3)
    o = 64  # AutoEdit: wand with sparks
    line(img, o + 6, 26, o + 22, 10, DARK, 3)
    for (x, y) in ((24, 4), (28, 10), (18, 4), (27, 16)):
        disc(img, o + x, y, 1.6, ORANGE)
    o = 96  # Edit: pencil
    poly(img, [(o + 6, 26), (o + 9, 19), (o + 22, 6), (o + 26, 10), (o + 13, 23)], ORANGE)
    poly(img, [(o + 6, 26), (o + 9, 19), (o + 13, 23)], DARK)
    o = 128  # Connect: globe
    disc(img, o + 16, 16, 12, BLUE, 10)
    line(img, o + 4, 16, o + 28, 16, BLUE, 1.5)
    line(img, o + 16, 4, o + 16, 28, BLUE, 1.5)
    disc(img, o + 16, 16, 6, BLUE, 5)
    o = 160  # Upgrade: up arrow onto a chip
    rect(img, o + 6, 20, o + 26, 28, GREY)
    poly(img, [(o + 16, 3), (o + 26, 13), (o + 20, 13), (o + 20, 22), (o + 12, 22),
               (o + 12, 13), (o + 6, 13)], GREEN)
    o = 192  # SearchFilter: funnel
    poly(img, [(o + 4, 5), (o + 28, 5), (o + 19, 16), (o + 19, 27), (o + 13, 23),
               (o + 13, 16)], BLUE)


def grey(img):
    out = blank()
    for y in range(H):
        for x in range(W):
            c = img[y][x]
            if c != KEY:
                v = int(0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]) // 2 + 110
                out[y][x] = (v, v, v)
    return out


def write_bmp(path, img):
    row = W * 3
    pad = (4 - row % 4) % 4
    data = bytearray()
    for y in range(H - 1, -1, -1):  # bottom-up: the first stored pixel is bottom-left
        for x in range(W):
            r, g, b = img[y][x]
            data += bytes((b, g, r))
        data += b"\0" * pad
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "Images")
    os.makedirs(root, exist_ok=True)
    image = blank()
    draw(image)
    write_bmp(os.path.join(root, "MainToolbarImage.bmp"), image)
    write_bmp(os.path.join(root, "MainToolbarImage_B.bmp"), grey(image))
