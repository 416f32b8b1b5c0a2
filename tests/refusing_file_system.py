"""A file system that takes every write and refuses the data of some files only when they are
closed, as NFS may: a FUSE file system in memory, of plain files in one folder, whose flush and
release fail with EIO for a file whose name begins with "refused" and succeed for any other. For
output_closed.py, which mounts it to see whether the program's close of its output is heard.

Usage: refusing_file_system.py MOUNTPOINT
Runs in the foreground until the file system is unmounted or SIGTERM ends it, which unmounts it. It
needs python3-fusepy (Debian's, whose module is fusepy) with libfuse2, /dev/fuse, and root or
fusermount."""

import errno
import stat
import sys
import time
from typing import Any, Dict, List

import fusepy  # type: ignore[import]

REFUSED = "refused"  # the start of the names of the files whose close fails


class RefusingFileSystem:
    """The file system's operations, which fusepy calls by name (`operations(name, ...)`); an
    operation that is missing here is one the file system does not have."""

    def __init__(self) -> None:
        self.files: Dict[str, bytearray] = {}
        self.started = time.time()

    def __call__(self, operation: str, *arguments: Any) -> Any:
        return getattr(self, operation)(*arguments)

    def attributes(self, mode: int, size: int, links: int) -> Dict[str, Any]:
        return {"st_mode": mode, "st_size": size, "st_nlink": links, "st_uid": 0, "st_gid": 0,
                "st_atime": self.started, "st_mtime": self.started, "st_ctime": self.started}

    def getattr(self, path: str, handle: Any = None) -> Dict[str, Any]:
        if path == "/":
            return self.attributes(stat.S_IFDIR | 0o777, 0, 2)
        if path not in self.files:
            raise OSError(errno.ENOENT, "no such file")
        return self.attributes(stat.S_IFREG | 0o666, len(self.files[path]), 1)

    def readdir(self, path: str, handle: int) -> List[str]:
        return [".", "..", *(name[1:] for name in self.files)]

    def create(self, path: str, mode: int, info: Any = None) -> int:
        self.files[path] = bytearray()
        return 0

    def open(self, path: str, flags: int) -> int:
        self.getattr(path)
        return 0

    def truncate(self, path: str, length: int, handle: Any = None) -> None:
        self.getattr(path)
        written = self.files[path]
        written[length:] = b""
        written.extend(bytes(length - len(written)))

    def write(self, path: str, data: bytes, offset: int, handle: int) -> int:
        written = self.files[path]
        written[offset:offset + len(data)] = data
        return len(data)

    def read(self, path: str, size: int, offset: int, handle: int) -> bytes:
        return bytes(self.files[path][offset:offset + size])

    def flush(self, path: str, handle: int) -> None:
        if path.startswith("/" + REFUSED):
            raise OSError(errno.EIO, "refused at close")

    def release(self, path: str, handle: int) -> None:
        self.flush(path, handle)


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    fusepy.FUSE(RefusingFileSystem(), sys.argv[1], foreground=True, nothreads=True)


if __name__ == "__main__":
    main()
