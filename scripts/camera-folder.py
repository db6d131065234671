#!/usr/bin/python3
"""Writes a camera folder for trying the thumbnails by hand: 40 photos, 17 of them stored turned
(EXIF orientation 6, 8 or 3), every other one carrying an EXIF thumbnail, and beside them in
reference/ each photo as it must look, upright, at the cache's 128-pixel size.

usage: camera-folder.py FOLDER [WIDTH HEIGHT]"""
import os
import struct
import subprocess
import sys

CONVERT = "/usr/bin/convert-im6.q16"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# What the photo's stored pixels need to stand upright, and the turn that stores them so.
STORED_TURN = {1: 0, 3: 180, 6: -90, 8: 90}


def exif(orientation, thumbnail):
    """An APP1 segment: orientation in IFD0, the thumbnail (if any) in IFD1, little-endian."""
    entry = lambda tag, kind, value: struct.pack("<HHII", tag, kind, 1, value)
    ifd1_at = 8 + 2 + 12 + 4
    ifd0 = struct.pack("<H", 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0)
    ifd0 += struct.pack("<I", ifd1_at if thumbnail else 0)
    tiff = b"II*\x00" + struct.pack("<I", 8) + ifd0
    if thumbnail:
        data_at = ifd1_at + 2 + 3 * 12 + 4
        tiff += struct.pack("<H", 3) + entry(0x0103, 3, 6) + entry(0x0201, 4, data_at)
        tiff += entry(0x0202, 4, len(thumbnail)) + struct.pack("<I", 0) + thumbnail
    payload = b"Exif\x00\x00" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def run(*args):
    return subprocess.run([CONVERT, *args], check=True, capture_output=True).stdout


def main():
    folder = sys.argv[1]
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (1600, 1200)
    reference = os.path.join(folder, "reference")
    os.makedirs(reference, exist_ok=True)
    turned = [6, 8, 3] * 6
    for i in range(40):
        orientation = turned[i // 2] if i % 2 == 0 and i // 2 < 17 else 1
        # Upright: a label at the top and a bar at the left, so a wrong turn shows.
        upright = run("-size", f"{width}x{height}", f"gradient:hsb({i * 9 % 360},80%,90%)-hsb({(i * 9 + 120) % 360},60%,40%)",
                      "-fill", "white", "-draw", f"rectangle 0,0 {width // 10},{height}",
                      "-fill", "black", "-font", FONT, "-pointsize", str(height // 5), "-gravity", "north",
                      "-annotate", "+0+20", f"UP {i:02d}", "-quality", "90", "jpg:-")
        stored = subprocess.run([CONVERT, "jpg:-", "-rotate", str(STORED_TURN[orientation]), "-strip", "-quality", "90",
                                 "jpg:-"], input=upright, check=True, capture_output=True).stdout
        thumbnail = b""
        if i % 4 in (0, 1):
            thumbnail = subprocess.run([CONVERT, "jpg:-", "-thumbnail", "160x160", "-strip", "jpg:-"], input=stored,
                                       check=True, capture_output=True).stdout
        name = f"IMG_{1000 + i}.JPG"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(stored[:2] + exif(orientation, thumbnail) + stored[2:])
        subprocess.run([CONVERT, "jpg:-", "-thumbnail", "128x128", os.path.join(reference, name + ".png")],
                       input=upright, check=True)


if __name__ == "__main__":
    main()
