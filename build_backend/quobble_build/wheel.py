"""The wheel writer: the module (or an editable install's .pth file), its
type stub and the metadata, in one zip whose bytes depend on nothing but
its content."""

import base64
import hashlib
import os
import time
import zipfile

from . import metadata, target

# The stub is installed twice: beside the module, where most type checkers
# look, and as the stub-only package that mypy finds in site-packages
# (PEP 561 has no place for the stub of a single-file module).
STUB_SOURCE = "src/quobble.pyi"
STUB_PATHS = ["quobble.pyi", "quobble-stubs/__init__.pyi"]


def archive_time():
    """Archive timestamps: SOURCE_DATE_EPOCH where set, else 1980-01-01,
    the earliest that zip can hold, so that one build gives one archive."""
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    return max(epoch, 315532800)


def _record_hash(content):
    digest = hashlib.sha256(content).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def write_wheel(wheel_directory, platform_tags, module_name, module, tags=target.INTERPRETER_TAGS, mode=0o755):
    dist_info = metadata.dist_info_name()
    stub = metadata.read(STUB_SOURCE)
    wheel_file = "Wheel-Version: 1.0\nGenerator: quobble_build %s\nRoot-Is-Purelib: false\n" % metadata.VERSION
    # One Tag line for each tag that a compressed set stands for
    # (cp315-abi3.abi3t: cp315-abi3 and cp315-abi3t).
    python_tag, abi_tags = tags.split("-", 1)
    wheel_file += "".join("Tag: %s-%s-%s\n" % (python_tag, abi, tag)
                          for abi in abi_tags.split(".") for tag in platform_tags)
    files = [(module_name, module, mode)]
    files += [(path, stub, 0o644) for path in STUB_PATHS]
    files += [
        (dist_info + "/METADATA", metadata.metadata_text().encode("utf-8"), 0o644),
        (dist_info + "/LICENSE", metadata.read("LICENSE"), 0o644),
        (dist_info + "/WHEEL", wheel_file.encode("utf-8"), 0o644),
    ]
    record = "".join("%s,%s,%d\n" % (path, _record_hash(content), len(content))
                     for path, content, _ in files)
    record += dist_info + "/RECORD,,\n"
    files.append((dist_info + "/RECORD", record.encode("utf-8"), 0o644))

    filename = "%s-%s-%s-%s.whl" % (metadata.NAME, metadata.VERSION, tags, ".".join(platform_tags))
    date_time = time.gmtime(archive_time())[:6]
    os.makedirs(wheel_directory, exist_ok=True)
    partial = os.path.join(wheel_directory, filename + ".part")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, content, mode in files:
            entry = zipfile.ZipInfo(path, date_time)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, content)
    os.replace(partial, os.path.join(wheel_directory, filename))
    return filename
