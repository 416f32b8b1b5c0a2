"""Unpacking a tar archive of the packages, for check-packages and the benchmark alike: where
Python has tarfile's "data" filter (3.12, and the updates of 3.8 to 3.11), only what an archive of
files holds, under the folder given: no link out of it, no device, no owner's ids or set-id bits."""

import tarfile
from typing import Any, Dict


def extract_all(archive: tarfile.TarFile, folder: str) -> None:
    # A keyword from a dict, so that a Python, or a mypy, that lacks the filter takes the call too.
    only_data: Dict[str, Any] = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
    archive.extractall(folder, **only_data)
