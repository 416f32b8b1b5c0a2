"""What owner_demo writes on standard output, byte for byte: the headings in code page 866."""

HEADING_1 = bytes.fromhex("8F AE E1 AB A5 20 A8 AD A8 E6 A8 A0 AB A8 A7 A0 E6 A8 A8 3A")  # После инициализации:
HEADING_2 = bytes.fromhex(
    "8F AE E1 AB A5 20 AF E0 A8 A4 A0 AD A8 EF 20 A7 AD A0 E7 A5 AD A8 A9 3A")  # После придания значений:

LINES = [HEADING_1, b" p: 42", b" q: 0", b" r: NULL", HEADING_2, b" p: -77", b" q: 42", b" r: NULL"]
EXPECTED = b"".join(line + b"\n" for line in LINES)
