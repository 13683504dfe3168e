"""The sdist writer: the files that build and test the module, with the
core metadata as PKG-INFO, in one tar.gz whose bytes depend on nothing but
its content."""

import gzip
import io
import os
import tarfile

from . import metadata, wheel

# What builds the module and what tests it. Folders are taken whole (this
# backend with them), less Python's caches.
SDIST_ENTRIES = [
    ".clang-format", "ARCHITECTURE.md", "CMakeLists.txt", "LICENSE", "README.md",
    "pyproject.toml", "setup.py",
    "bench", "build_backend", "cmake", "scripts", "src", "tests",
]


def source_files():
    """The sdist's files, as paths relative to the source tree, sorted."""
    files = []
    for entry in SDIST_ENTRIES:
        path = os.path.join(metadata.ROOT, entry)
        if os.path.isfile(path):
            files.append(entry)
            continue
        if not os.path.isdir(path):
            raise RuntimeError("the sdist lists %s, which is missing" % entry)
        for folder, subfolders, names in os.walk(path):
            subfolders[:] = [name for name in subfolders if name != "__pycache__"]
            for name in names:
                if not name.endswith(".pyc"):
                    files.append(os.path.relpath(os.path.join(folder, name), metadata.ROOT))
    return sorted(file.replace(os.sep, "/") for file in files)


def write_sdist(sdist_directory):
    """Writes the sdist into `sdist_directory`; returns its file name."""
    base = "%s-%s" % (metadata.NAME, metadata.VERSION)
    filename = base + ".tar.gz"
    # The wheels' timestamp, so that one build gives one archive.
    mtime = wheel.archive_time()

    def entry(name, size, mode):
        info = tarfile.TarInfo(base + "/" + name)
        info.size, info.mode, info.mtime = size, mode, mtime
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        return info

    os.makedirs(sdist_directory, exist_ok=True)
    partial = os.path.join(sdist_directory, filename + ".part")
    with open(partial, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=mtime) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name in source_files():
            content = metadata.read(name)
            executable = os.access(os.path.join(metadata.ROOT, name), os.X_OK)
            archive.addfile(entry(name, len(content), 0o755 if executable else 0o644), io.BytesIO(content))
        text = metadata.metadata_text().encode("utf-8")
        archive.addfile(entry("PKG-INFO", len(text), 0o644), io.BytesIO(text))
    os.replace(partial, os.path.join(sdist_directory, filename))
    return filename
