/* The one line of a free-threaded CPython's pyconfig.h that matters here. */
#define Py_GIL_DISABLED 1
