#!/usr/bin/env python3
"""Writes the pointer images shipped beside the program: drag.ico (reordering rows) and HAND-M.CUR (the
hand shown over push buttons). 32x32, 32 bits with an AND mask. Output is byte-for-byte reproducible."""
import struct
import sys
from pathlib import Path

# 'X' black outline, '.' white fill, anything else transparent.
DRAG = """
       X
      X.X
     X...X
    X.....X
   X.......X
  XXXX...XXXX
     X...X
     X...X
     X...X
     X...X
     X...X
  XXXX...XXXX
   X.......X
    X.....X
     X...X
      X.X
       X
"""

HAND = """
      XX
     X..X
     X..X
     X..X
     X..X
     X..XXX
     X..X..XXX
     X..X..X..XX
  XX X..X..X..X.X
 X..XX........X.X
 X...X..........X
  X.............X
  X.............X
   X............X
   X...........X
    X..........X
    X.........X
     X........X
     X........X
     XXXXXXXXXX
"""
HAND_HOT_SPOT = (6, 1)
SIZE = 32


def image(art):
    rows = art.strip("\n").split("\n")
    grid = [[" "] * SIZE for _ in range(SIZE)]
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            grid[y][x] = ch
    pixels = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up
        bits = 0
        for x in range(SIZE):
            ch = grid[y][x]
            if ch == "X":
                pixels += bytes((0, 0, 0, 255))
            elif ch == ".":
                pixels += bytes((255, 255, 255, 255))
            else:
                pixels += bytes((0, 0, 0, 0))
                bits |= 1 << (SIZE - 1 - x)
        mask += bits.to_bytes(SIZE // 8, "big")
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def icon_file(art, kind, hot_spot=(0, 0)):
    data = image(art)
    if kind == 1:  # icon: planes and bit count
        field1, field2 = 1, 32
    else:  # cursor: hot spot
        field1, field2 = hot_spot
    return struct.pack("<HHH", 0, kind, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, field1, field2, len(data), 22) + data


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    (out / "drag.ico").write_bytes(icon_file(DRAG, 1))
    (out / "HAND-M.CUR").write_bytes(icon_file(HAND, 2, HAND_HOT_SPOT))


if __name__ == "__main__":
    main()
