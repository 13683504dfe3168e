"""quobble's build backend (PEP 517 and PEP 660), one module per job:

  hooks     the hooks that pip calls, and nothing else (pyproject.toml
            names this module)
  metadata  the source tree, the project's name and version, its core
            metadata
  target    what a build is for: the ABI (the module's file name ending,
            the wheel's interpreter tags) and the platform (the wheel's
            platform tag, what CMake is told for it)
  settings  the config settings, checked before CMake runs
  cmake     the CMake driver: the CMake that the build requires, the build
  wheel     the wheel writer
  editable  the editable install: the module stays in its build folder
  sdist     the sdist writer

It needs nothing beyond the standard library of Python 3.6, so that
`pip install .` works offline under every interpreter the module supports:
pip loads it from build_backend/ (`backend-path` in pyproject.toml) and has
nothing to download. CMake stays the one description of how the module is
built; the backend runs CMake and packs what it built.
"""
