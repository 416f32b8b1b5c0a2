#!/usr/bin/python3
"""Packs the files `cmake --install` put in a folder into a .tar.gz's tar or a .zip, as
tools/build-package makes the archives: the files alone, no folder (GNU tar run as root gives a
folder it unpacks the archive's owner and mode, also one that exists, as /usr/local/bin, 2775
root:staff on many Debian systems, which no uninstall could then put back; tar and unzip make a
missing folder as they do any file's parent), in name order, each with its mode, root's (uid and
gid 0, whoever packs it) and every time SOURCE_DATE_EPOCH, so that the same files give the same
bytes anywhere.

The tar is GNU tar's format, on standard output for `gzip -9n`, which compresses as the Debian
package's files are. The .zip is written here, to the layout of PKWARE's APPNOTE.TXT, as libarchive
writes one (`cmake -E tar --format=zip`): each entry deflated by zlib at its default level, its
sizes and CRC in a data descriptor after it, its times in an extended-timestamp field (0x5455) and
its owner in Info-ZIP's Unix field (0x7875), as zipfile cannot: it writes no owner, and no size in
a header whose CRC follows the data. A .zip's times are local ones: they are UTC's, whatever TZ says.

Usage: python3 tools/pack_archive.py tar FOLDER >ARCHIVE.tar
       python3 tools/pack_archive.py zip FOLDER PREFIX ARCHIVE.zip    (each entry under PREFIX/)
"""

import os
import struct
import sys
import tarfile
import time
import zlib
from typing import BinaryIO, List


def files_in_name_order(folder: str) -> List[str]:
    """The files under `folder`, by their paths relative to it, those of each folder sorted by
    name, as tar --sort=name walks a tree (a "/" sorts before any other byte)."""
    found = [os.path.relpath(os.path.join(parent, name), folder)
             for parent, _, names in os.walk(folder) for name in names]
    return sorted(found, key=lambda path: [part.encode() for part in path.split(os.sep)])


def write_tar(folder: str, epoch: int, output: BinaryIO) -> None:
    with tarfile.open(fileobj=output, mode="w|", format=tarfile.GNU_FORMAT) as archive:
        for name in files_in_name_order(folder):
            path = os.path.join(folder, name)
            entry = archive.gettarinfo(path, name)
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            entry.mtime = epoch
            with open(path, "rb") as file:
                archive.addfile(entry, file)


def write_zip(folder: str, prefix: str, epoch: int, output: BinaryIO) -> None:
    moment = time.gmtime(epoch)
    dos_time = moment.tm_hour << 11 | moment.tm_min << 5 | moment.tm_sec // 2
    dos_date = (moment.tm_year - 1980) << 9 | moment.tm_mon << 5 | moment.tm_mday
    # The modification, access and creation times; uid and gid 0, each 4 bytes.
    extra = struct.pack("<HHBIII", 0x5455, 13, 7, epoch, epoch, epoch) + struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, 0, 4, 0)
    version, flags, deflated = 20, 0x0008, 8
    central = b""
    offset = 0
    names = files_in_name_order(folder)
    for name in names:
        path = os.path.join(folder, name)
        with open(path, "rb") as file:
            data = file.read()
        compressor = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -zlib.MAX_WBITS)
        packed = compressor.compress(data) + compressor.flush()
        crc = zlib.crc32(data)
        entry = (prefix + "/" + name.replace(os.sep, "/")).encode()
        local = (struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, deflated, dos_time, dos_date, 0, 0,
                             len(data), len(entry), len(extra)) + entry + extra + packed
                 + struct.pack("<IIII", 0x08074B50, crc, len(packed), len(data)))
        # Made by Unix (3) with the format's version 2.0; the file's mode in the high half of its attributes.
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 3 << 8 | version, version, flags, deflated, dos_time,
                               dos_date, crc, len(packed), len(data), len(entry), len(extra), 0, 0, 0,
                               os.stat(path).st_mode << 16, offset) + entry + extra
        output.write(local)
        offset += len(local)
    output.write(central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(names), len(names), len(central), offset, 0))


def main() -> None:
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    if sys.argv[1] == "tar":
        write_tar(sys.argv[2], epoch, sys.stdout.buffer)
    else:
        with open(sys.argv[4], "wb") as output:
            write_zip(sys.argv[2], sys.argv[3], epoch, output)


if __name__ == "__main__":
    main()
