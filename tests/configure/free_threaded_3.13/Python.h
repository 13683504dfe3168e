/* Stands in for the headers of a free-threaded CPython: the configure step
   must stop before anything is compiled against them. */
#include "pyconfig.h"
