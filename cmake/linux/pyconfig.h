/* The CPython headers' configuration for a Linux machine other than the
   one they were installed for: a cross build (zig's) for armv7l, i686,
   ppc64le or s390x takes the headers of this x86_64 machine, whose
   pyconfig.h says that long and pointers have 64 bits and that bytes are
   stored little end first.

   What a Linux CPython's configuration says of its C library and its
   system calls holds for every Linux machine alike; what the limited API's
   headers read of the machine itself is the word sizes (pyport.h checks
   LONG_BIT against SIZEOF_LONG, object.h and refcount.h lay out the
   object header by SIZEOF_VOID_P) and the byte order (PY_BIG_ENDIAN picks
   the half of a split reference count). This file takes the headers' own
   configuration, which the build copies beside it under another name, and
   states those facts as the compiler knows them for the target instead. */
#ifndef QUOBBLE_LINUX_PYCONFIG_H
#define QUOBBLE_LINUX_PYCONFIG_H

#include "pyconfig-of-headers.h"

#if !defined(__linux__)
#error "this pyconfig.h describes Linux only"
#endif

#undef SIZEOF_LONG
#undef SIZEOF_VOID_P
#undef SIZEOF_SIZE_T
#undef SIZEOF_UINTPTR_T
#undef SIZEOF_PTHREAD_T
#undef SIZEOF_LONG_DOUBLE
#undef SIZEOF_WCHAR_T
#define SIZEOF_LONG __SIZEOF_LONG__
#define SIZEOF_VOID_P __SIZEOF_POINTER__
#define SIZEOF_SIZE_T __SIZEOF_SIZE_T__
#define SIZEOF_UINTPTR_T __SIZEOF_POINTER__
/* An unsigned long with glibc, a pointer with musl: the same size. */
#define SIZEOF_PTHREAD_T __SIZEOF_POINTER__
#define SIZEOF_LONG_DOUBLE __SIZEOF_LONG_DOUBLE__
#define SIZEOF_WCHAR_T __SIZEOF_WCHAR_T__

#undef WORDS_BIGENDIAN
#undef DOUBLE_IS_LITTLE_ENDIAN_IEEE754
#undef DOUBLE_IS_BIG_ENDIAN_IEEE754
#undef DOUBLE_IS_ARM_MIXED_ENDIAN_IEEE754
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define WORDS_BIGENDIAN 1
#define DOUBLE_IS_BIG_ENDIAN_IEEE754 1
#else
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1
#endif

/* x87 and x86-64 inline assembly, for the interpreter's own use. */
#undef HAVE_GCC_ASM_FOR_X87
#undef HAVE_GCC_ASM_FOR_X64
#if defined(__i386__) || defined(__x86_64__)
#define HAVE_GCC_ASM_FOR_X87 1
#endif
#if defined(__x86_64__)
#define HAVE_GCC_ASM_FOR_X64 1
#endif

#endif /* QUOBBLE_LINUX_PYCONFIG_H */
