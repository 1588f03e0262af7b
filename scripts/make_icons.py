#!/usr/bin/env python3
"""Makes every icon file of the application from icons/icon.svg.

The picture is drawn from its shapes at each size (signed distances give the edge
coverage), so small sizes stay sharp. Only the standard library is used and nothing
depends on the time or the machine, so a run reproduces the committed files byte for byte.

    make_icons.py            write the files into icons/
    make_icons.py --check    exit 1 when a committed file differs from what would be made
    make_icons.py --out DIR  write the files into DIR
"""

import argparse
import math
import pathlib
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "icons" / "icon.svg"
SVG_NS = "{http://www.w3.org/2000/svg}"

ICO_SIZES = (16, 32, 128, 256)  # the order of the images in icon.ico and the .exe
ICNS_TYPES = (  # (type, pixels): PNG entries
    (b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"ic12", 64),
    (b"ic07", 128), (b"ic08", 256), (b"ic13", 256),
)


# --- the picture ------------------------------------------------------------------------

def parse_colour(text):
    m = re.fullmatch(r"#([0-9a-fA-F]{6})", text.strip())
    if not m:
        raise ValueError(f"unsupported colour {text!r}")
    v = int(m.group(1), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0)


def rounded_rect(x, y, w, h, r):
    cx, cy, hx, hy = x + w / 2, y + h / 2, w / 2, h / 2
    r = min(r, hx, hy)

    def distance(px, py):
        qx = abs(px - cx) - hx + r
        qy = abs(py - cy) - hy + r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return distance


def segment(x1, y1, x2, y2, half_width):
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy

    def distance(px, py):
        t = 0.0 if length2 == 0 else ((px - x1) * dx + (py - y1) * dy) / length2
        t = min(max(t, 0.0), 1.0)
        return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy)) - half_width
    return distance


def arc(x1, y1, r, large, sweep, x2, y2, half_width):
    """A circular arc as in an SVG path's A command, stroked with round caps."""
    mx, my = (x1 + x2) / 2, (y1 + y2) / 2
    dx, dy = (x2 - x1) / 2, (y2 - y1) / 2
    d = math.hypot(dx, dy)
    r = max(r, d)
    h = math.sqrt(max(r * r - d * d, 0.0))
    sign = -1.0 if large == sweep else 1.0
    cx, cy = mx - sign * h * dy / d, my + sign * h * dx / d
    start = math.atan2(y1 - cy, x1 - cx)
    span = math.atan2(y2 - cy, x2 - cx) - start
    if sweep and span < 0:
        span += 2 * math.pi
    elif not sweep and span > 0:
        span -= 2 * math.pi
    ends = (segment(x1, y1, x1, y1, half_width), segment(x2, y2, x2, y2, half_width))

    def distance(px, py):
        offset = math.atan2(py - cy, px - cx) - start
        offset = offset % (2 * math.pi) if span > 0 else -((-offset) % (2 * math.pi))
        if abs(offset) <= abs(span):
            return abs(math.hypot(px - cx, py - cy) - r) - half_width
        return min(e(px, py) for e in ends)
    return distance


def read_shapes(path):
    """Reads the few SVG elements the icon uses; anything else is an error."""
    root = ET.parse(path).getroot()
    vx, vy, vw, vh = (float(v) for v in root.get("viewBox").split())
    if (vx, vy) != (0, 0) or vw != vh:
        raise ValueError("the view box must be a square at the origin")
    shapes = []
    for e in root:
        tag = e.tag.removeprefix(SVG_NS)

        def f(name, e=e):
            return float(e.get(name, "0"))
        if tag == "rect":
            shapes.append((parse_colour(e.get("fill")),
                           rounded_rect(f("x"), f("y"), f("width"), f("height"), f("rx"))))
            continue
        if e.get("fill", "none") != "none" or e.get("stroke-linecap") != "round":
            raise ValueError(f"<{tag}> must be a stroke with round caps")
        half = f("stroke-width") / 2
        colour = parse_colour(e.get("stroke"))
        if tag == "line":
            shapes.append((colour, segment(f("x1"), f("y1"), f("x2"), f("y2"), half)))
        elif tag == "path":
            m = re.fullmatch(r"\s*M\s*(\S+)\s+(\S+)\s+A\s*(\S+)\s+(\S+)\s+(\S+)\s+([01])\s+([01])"
                             r"\s+(\S+)\s+(\S+)\s*", e.get("d"))
            if not m or m.group(3) != m.group(4):
                raise ValueError("a path must be one circular arc: M x y A r r 0 f f x y")
            x1, y1, r, _, _, large, sweep, x2, y2 = m.groups()
            shapes.append((colour, arc(float(x1), float(y1), float(r), large == "1",
                                       sweep == "1", float(x2), float(y2), half)))
        else:
            raise ValueError(f"unsupported element <{tag}>")
    return vw, shapes


def render(view, shapes, size):
    """Straight RGBA, top row first."""
    scale = view / size
    out = bytearray()
    for row in range(size):
        py = (row + 0.5) * scale
        for col in range(size):
            px = (col + 0.5) * scale
            r = g = b = a = 0.0  # premultiplied
            for (sr, sg, sb), distance in shapes:
                k = min(max(0.5 - distance(px, py) / scale, 0.0), 1.0)
                r, g, b, a = sr * k + r * (1 - k), sg * k + g * (1 - k), sb * k + b * (1 - k), k + a * (1 - k)
            alpha = int(a * 255 + 0.5)
            if alpha == 0:
                out += b"\0\0\0\0"
            else:
                out += bytes(int(c / a * 255 + 0.5) for c in (r, g, b)) + bytes((alpha,))
    return bytes(out)


# --- file formats -------------------------------------------------------------------------

def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icon_bitmap(size, rgba):
    """A 32-bit icon image: header, bottom-up BGRA rows, then the AND mask (set = transparent)."""
    mask_stride = (size + 31) // 32 * 4
    pixels = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """images: (size, data) in order; 256 is written as 0 in the directory."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    body = b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                                 len(data), offset + len(body))
        body += data
    return directory + body


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def make_all():
    view, shapes = read_shapes(SOURCE)
    sizes = sorted(set(ICO_SIZES) | {s for _, s in ICNS_TYPES})
    pixels = {s: render(view, shapes, s) for s in sizes}
    pngs = {s: png(s, pixels[s]) for s in sizes}
    return {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns([(kind, pngs[s]) for kind, s in ICNS_TYPES]),
        "icon.ico": ico([(s, icon_bitmap(s, pixels[s])) for s in (16, 32, 128)]
                        + [(256, pngs[256])]),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "icons")
    args = parser.parse_args()
    files = make_all()
    if args.check:
        stale = [n for n, data in files.items()
                 if not (args.out / n).is_file() or (args.out / n).read_bytes() != data]
        for name in stale:
            print(f"{args.out / name} differs from what {SOURCE.name} makes", file=sys.stderr)
        return 1 if stale else 0
    args.out.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (args.out / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
