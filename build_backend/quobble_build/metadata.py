"""The project: its source tree, its name and version and the rest of its
core metadata (METADATA in a wheel, PKG-INFO in an sdist), kept here."""

import os
import shutil

# The source tree: the folder that holds build_backend/.
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

NAME = "quobble"
VERSION = "0.1.0"
SUMMARY = "Sums two integers as text and plays a number-guessing game: a CPython extension in C++"
AUTHOR = "the quobble developers"
LICENSE = "MIT"
REQUIRES_PYTHON = ">=3.6"
# The trove has no classifier for the stable ABI; the wheels' cp36-abi3
# tags say it.
CLASSIFIERS = [
    "License :: OSI Approved :: MIT License",
    "Operating System :: MacOS",
    "Operating System :: Microsoft :: Windows",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: C++",
    "Programming Language :: Python :: 3",
    "Programming Language :: Python :: 3 :: Only",
    "Programming Language :: Python :: Implementation :: CPython",
    "Programming Language :: Python :: Implementation :: PyPy",
    "Typing :: Typed",
]


def dist_info_name():
    return "%s-%s.dist-info" % (NAME, VERSION)


def read(relative_path):
    """The content of a file of the source tree."""
    with open(os.path.join(ROOT, relative_path), "rb") as source:
        return source.read()


def metadata_text():
    """The core metadata (METADATA in a wheel, PKG-INFO in an sdist)."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        description = readme.read()
    fields = [
        ("Metadata-Version", "2.1"),
        ("Name", NAME),
        ("Version", VERSION),
        ("Summary", SUMMARY),
        ("Author", AUTHOR),
        ("License", LICENSE),
    ]
    fields += [("Classifier", classifier) for classifier in CLASSIFIERS]
    fields += [
        ("Requires-Python", REQUIRES_PYTHON),
        ("Description-Content-Type", "text/markdown; charset=UTF-8"),
    ]
    return "".join("%s: %s\n" % field for field in fields) + "\n" + description


def write_dist_info(metadata_directory):
    """The wheel's .dist-info folder without RECORD and WHEEL, in
    `metadata_directory`; returns its name."""
    dist_info = dist_info_name()
    target = os.path.join(metadata_directory, dist_info)
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, "METADATA"), "w", encoding="utf-8") as metadata:
        metadata.write(metadata_text())
    shutil.copyfile(os.path.join(ROOT, "LICENSE"), os.path.join(target, "LICENSE"))
    return dist_info
