"""What owner_demo writes on standard output, byte for byte: the headings in code page 866; and
what it says where that output could not be written."""

import errno
import os

HEADING_1 = bytes.fromhex("8F AE E1 AB A5 20 A8 AD A8 E6 A8 A0 AB A8 A7 A0 E6 A8 A8 3A")  # После инициализации:
HEADING_2 = bytes.fromhex(
    "8F AE E1 AB A5 20 AF E0 A8 A4 A0 AD A8 EF 20 A7 AD A0 E7 A5 AD A8 A9 3A")  # После придания значений:

LINES = [HEADING_1, b" p: 42", b" q: 0", b" r: NULL", HEADING_2, b" p: -77", b" q: 42", b" r: NULL"]
EXPECTED = b"".join(line + b"\n" for line in LINES)


def failure_message(error: str) -> bytes:
    """What the program says on standard error where a write to standard output failed with
    `error`, an errno name ("ENOSPC"), in the words of the program's C library, which need not be
    this Python's (musl words EIO otherwise than glibc): CMake tells them, as the library told them
    (c_library_facts.cpp)."""
    told = os.environ.get(f"OWNER_DEMO_STRERROR_{error}")
    reason = told if told is not None else os.strerror(getattr(errno, error))
    return f"owner_demo: writing standard output failed: {reason}\n".encode()
