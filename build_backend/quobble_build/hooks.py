"""The PEP 517 and PEP 660 hooks, which pip calls (pyproject.toml names
this module). Each hands the job to the module that does it.

  build_wheel     builds the module (cmake) against the headers of the
                  interpreter that runs the backend, for its ABI (target:
                  cp36-abi3 under CPython, pp39-pypy39_pp73 under PyPy 3.9)
                  and this machine (linux_x86_64, macosx_11_0_arm64: it
                  needs this machine's C library), and packs it with its
                  type stub (wheel); the manylinux and musllinux tags are
                  the wheel command's, after its release checks
  build_editable  builds it in build/editable-<ABI> of the clone and packs
                  a .pth file naming that folder (editable)
  build_sdist     the files that build and test the module (sdist)
  get_requires_for_build_wheel, get_requires_for_build_editable
                  the `cmake` package when no CMake on PATH is as new as
                  CMakeLists.txt demands, else nothing (cmake)

The config settings are those of the settings module.
"""

from . import cmake, editable, metadata, sdist, settings, shipped, target, wheel


def get_requires_for_build_wheel(config_settings=None):
    return cmake.build_requires()


def get_requires_for_build_editable(config_settings=None):
    return cmake.build_requires()


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return metadata.write_dist_info(metadata_directory)


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    checked = settings.build_settings(config_settings)
    module, module_name = cmake.build_module(config_settings)
    if checked.row is not None:
        return shipped.pack(wheel_directory, checked.row, module, module_name, checked.extension_suffix)
    tags = target.interpreter_tags(module_name[len(metadata.NAME):])
    return wheel.write_wheel(wheel_directory, target.platform_tags(), module_name, module, tags)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return editable.write_editable_wheel(wheel_directory, config_settings)


def build_sdist(sdist_directory, config_settings=None):
    return sdist.write_sdist(sdist_directory)
