#!/usr/bin/env python3
"""Writes the upper half of the Windows-1251 to code page 866 table of platform/posix/code_page.cpp.

Input: what CharToOemA made of each byte under wine (or Windows) set up for Russian, as written by
tests/char_to_oem_dump.cpp: lines "XX YY", source byte and converted byte in hex. Output: the C++
initialiser rows for bytes 0x80 to 0xFF, sixteen a row, each row with the characters it stands for.

    LANG=ru_RU.UTF-8 wine char_to_oem_dump.exe | tools/make_oem_table.py

The lower half is ASCII in both code pages and the table leaves it out; this script checks that the
platform agrees.
"""

import sys
from typing import Dict


def character(byte: int, codec: str) -> str:
    try:
        text = bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return "(none)"
    if text == "\u00a0":
        return "NBSP"
    if text == "\u00ad":
        return "SHY"
    return text if text.isprintable() else f"U+{ord(text):04X}"


def main() -> None:
    converted: Dict[int, int] = {}
    for line in sys.stdin:
        if line.strip():
            source, target = line.split()
            converted[int(source, 16)] = int(target, 16)
    if sorted(converted) != list(range(1, 256)):
        sys.exit("make_oem_table: the input must give every byte from 01 to FF once")
    for byte in range(1, 0x80):
        if converted[byte] != byte:
            sys.exit(f"make_oem_table: byte {byte:02X} is not ASCII on both sides")

    for row in range(0x80, 0x100, 16):
        values = ", ".join(f"0x{converted[b]:02X}" for b in range(row, row + 16))
        shown = " ".join(character(b, "cp1251") for b in range(row, row + 16))
        print(f"    // {row:02X}-{row + 15:02X}: {shown}")
        print(f"    {values},")


if __name__ == "__main__":
    main()
