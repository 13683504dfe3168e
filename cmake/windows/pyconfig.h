/* The CPython headers' configuration for Windows, as the official CPython
   for Windows is built: on x64 and ARM64 LLP64 (long has 32 bits, pointers
   and Py_ssize_t 64), on x86 ILP32 (all three 32); and every API function
   and datum imported from a DLL.

   The headers on the build machine come from a Linux build, whose own
   pyconfig.h describes Linux; the Windows build copies them without it and
   finds this one instead. Only what the limited API's headers look at is
   here. Unlike the interpreter's own Windows header, this one names no
   library to link: the module links against python3.dll through an import
   library of its own (cmake/windows.cmake). */
#ifndef Py_PYCONFIG_H
#define Py_PYCONFIG_H

#if !defined(_WIN32)
#error "this pyconfig.h describes Windows only"
#endif

#define MS_WINDOWS
#define MS_WIN32 /* any Windows, 32 or 64 bits */
#if defined(_WIN64)
#define MS_WIN64
#endif
#define NT_THREADS
#define WITH_THREAD

/* API functions are __declspec(dllimport), PyMODINIT_FUNC dllexport. */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL

#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#if defined(_WIN64)
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_HKEY 8
#define ALIGNOF_SIZE_T 8
#else
#define SIZEOF_VOID_P 4
#define SIZEOF_SIZE_T 4
#define SIZEOF_UINTPTR_T 4
#define SIZEOF_HKEY 4
#define ALIGNOF_SIZE_T 4
#endif
/* The C runtime's time_t has 64 bits on x86 too. */
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_FPOS_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF__BOOL 1
#define SIZEOF_PID_T SIZEOF_INT
#define ALIGNOF_LONG 4

#define HAVE_LONG_LONG 1
#define HAVE_UINTPTR_T 1
#define HAVE_INTPTR_T 1
#define HAVE_WCHAR_H 1
#define HAVE_USABLE_WCHAR_T 1
#define HAVE_STDDEF_H 1
#define HAVE_ERRNO_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_STDARG_PROTOTYPES 1
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1

#endif /* Py_PYCONFIG_H */
