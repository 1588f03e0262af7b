#!/usr/bin/env python3
"""Writes the C++ source of the default window icon from the 16 x 16 image of an .ico file.

usage: window_icon_source.py ICON.ico OUT.cpp

The image must be a 32-bit bitmap (bottom-up BGRA rows); the source holds its pixels as
1,024 bytes of top-down straight RGBA, so the window icon cannot drift from the file's icon.
"""

import struct
import sys

SIZE = 16


def read_16px_rgba(data):
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    for i in range(count):
        width, height, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if (width, height) != (SIZE, SIZE):
            continue
        image = data[offset:offset + length]
        header, w, h, planes, bits, compression = struct.unpack_from("<IiiHHI", image)
        if (header, w, h, planes, bits, compression) != (40, SIZE, 2 * SIZE, 1, 32, 0):
            raise ValueError("the 16 x 16 image is not an uncompressed 32-bit bitmap")
        rows = [image[40 + y * SIZE * 4:40 + (y + 1) * SIZE * 4] for y in range(SIZE)]
        rgba = bytearray()
        for row in reversed(rows):
            for x in range(SIZE):
                b, g, r, a = row[x * 4:x * 4 + 4]
                rgba += bytes((r, g, b, a))
        return bytes(rgba)
    raise ValueError("the icon file has no 16 x 16 image")


def main(ico_path, out_path):
    with open(ico_path, "rb") as f:
        rgba = read_16px_rgba(f.read())
    stride = SIZE * 4
    rows = ",\n".join("    " + ", ".join(f"0x{v:02x}" for v in rgba[y * stride:(y + 1) * stride])
                      for y in range(SIZE))
    text = f"""// Generated from icons/icon.ico by scripts/window_icon_source.py; do not edit.
#include "core/config/window_icon.h"

#include <cstdint>

namespace pindle {{
namespace {{

// 16 rows of 16 pixels, top row first, red, green, blue, alpha (straight).
constexpr uint8_t kPixels[{len(rgba)}] = {{
{rows}
}};

}}  // namespace

RgbaImage default_window_icon() {{ return {{kPixels, {SIZE}, {SIZE}}}; }}

}}  // namespace pindle
"""
    with open(out_path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
