/* The release lines of CPython 3.14's patchlevel.h, which the configure step
   reads. */
#define PY_MAJOR_VERSION        3
#define PY_MINOR_VERSION        14
