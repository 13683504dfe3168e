/* The CPython headers' configuration for macOS (x86_64 and arm64, LP64), for
   the macOS module cross-built on Linux with zig: the headers on the build
   machine come from a Linux build, whose own pyconfig.h names Linux-only
   headers (crypt.h). The build copies them without it and finds this one
   instead. Only what the limited API's headers look at is here; the sizes
   are those of every 64-bit macOS CPython. A build on a Mac uses its
   CPython's own pyconfig.h. */
#ifndef Py_PYCONFIG_H
#define Py_PYCONFIG_H
#if !defined(__APPLE__) || !defined(__LP64__)
#error "this pyconfig.h describes 64-bit macOS only"
#endif
#define WITH_THREAD 1
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 8
#define SIZEOF_LONG_LONG 8
#define SIZEOF_LONG_DOUBLE 16
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 8
#define SIZEOF_FPOS_T 8
#define SIZEOF_PID_T 4
#define SIZEOF_WCHAR_T 4
#define SIZEOF__BOOL 1
#define ALIGNOF_LONG 8
#define ALIGNOF_SIZE_T 8
#define HAVE_LONG_LONG 1
#define HAVE_UINTPTR_T 1
#define HAVE_INTPTR_T 1
#define HAVE_STDINT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_UNISTD_H 1
#define HAVE_WCHAR_H 1
#define HAVE_STDDEF_H 1
#define HAVE_ERRNO_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_STDARG_PROTOTYPES 1
#define STDC_HEADERS 1
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1
#endif /* Py_PYCONFIG_H */
