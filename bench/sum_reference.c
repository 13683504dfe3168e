/*
 * Reference implementations of sum_as_string for bench_sum.py.
 *
 * The same function written by hand in plain C against the limited C API,
 * with the calling convention of quobble.sum_as_string (METH_VARARGS |
 * METH_KEYWORDS). bench_sum.py compiles this file twice:
 *
 *   -DSUM_MODULE=sum_handwritten   binding written out by hand: tuple items,
 *                                  keyword names matched by their UTF-8
 *                                  bytes, ints converted one by one;
 *   -DSUM_MODULE=sum_argparse      -DSUM_USE_ARGPARSE: the interpreter's
 *                                  PyArg_ParseTupleAndKeywords with "KK"
 *                                  (no overflow check; fine for timing).
 *
 * Both always build with -DPy_LIMITED_API=0x03060000. Error messages are
 * plain; only the success path is meant to be timed.
 */
#include <Python.h>

#include <string.h>

#ifndef SUM_MODULE
#error "define SUM_MODULE to the module name"
#endif

#define SUM_CONCAT_(a, b) a##b
#define SUM_CONCAT(a, b) SUM_CONCAT_(a, b)
#define SUM_STRING_(a) #a
#define SUM_STRING(a) SUM_STRING_(a)

/* Decimal digits of `value`, written backwards ending at `end`. */
static char *format_decimal(unsigned long long value, char *end) {
  char *p = end;
  do {
    *--p = (char)('0' + (int)(value % 10u));
    value /= 10u;
  } while (value != 0);
  return p;
}

static PyObject *make_result(unsigned long long a, unsigned long long b) {
  char digits[20]; /* 18446744073709551615 has 20 digits */
  char *end = digits + sizeof digits;
  char *start = format_decimal(a + b, end); /* wraps modulo 2^64 */
  return PyUnicode_FromStringAndSize(start, (Py_ssize_t)(end - start));
}

#ifndef SUM_USE_ARGPARSE

static const char *const parameter_names[2] = {"a", "b"};
static const size_t parameter_lengths[2] = {1, 1};
#define PARAMETER_COUNT 2

/* 0 and *out set on success; -1 with an exception set on failure. */
static int to_u64(PyObject *object, unsigned long long *out) {
  unsigned long long value;
  if (PyType_GetFlags(Py_TYPE(object)) & Py_TPFLAGS_LONG_SUBCLASS) {
    value = PyLong_AsUnsignedLongLong(object);
  } else {
    PyObject *index = PyNumber_Index(object);
    if (index == NULL) return -1;
    value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
  }
  if (value == (unsigned long long)-1 && PyErr_Occurred()) return -1;
  *out = value;
  return 0;
}

static PyObject *sum(PyObject *self, PyObject *args, PyObject *kwargs) {
  /* Strong references: converting one argument can run __index__, which
     may empty a keyword dictionary that the caller owns. */
  PyObject *slots[PARAMETER_COUNT] = {NULL, NULL};
  PyObject *result = NULL;
  Py_ssize_t given, i;
  unsigned long long a, b;
  (void)self;

  given = PyTuple_Size(args);
  if (given < 0) return NULL;
  if (given > PARAMETER_COUNT) {
    PyErr_Format(PyExc_TypeError, "sum() takes 2 positional arguments but %zd were given", given);
    return NULL;
  }
  for (i = 0; i < given; ++i) {
    slots[i] = PyTuple_GetItem(args, i);
    Py_INCREF(slots[i]);
  }

  if (kwargs != NULL) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      PyObject *utf8;
      char *data;
      Py_ssize_t size;
      size_t match;
      if (!(PyType_GetFlags(Py_TYPE(key)) & Py_TPFLAGS_UNICODE_SUBCLASS)) {
        PyErr_SetString(PyExc_TypeError, "sum() keywords must be strings");
        goto done;
      }
      utf8 = PyUnicode_AsUTF8String(key);
      if (utf8 == NULL) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "sum() got an unexpected keyword argument");
        goto done;
      }
      if (PyBytes_AsStringAndSize(utf8, &data, &size) < 0) {
        Py_DECREF(utf8);
        goto done;
      }
      for (match = 0; match < PARAMETER_COUNT; ++match)
        if ((size_t)size == parameter_lengths[match] &&
            memcmp(data, parameter_names[match], (size_t)size) == 0)
          break;
      Py_DECREF(utf8);
      if (match == PARAMETER_COUNT) {
        PyErr_Format(PyExc_TypeError, "sum() got an unexpected keyword argument '%S'", key);
        goto done;
      }
      if (slots[match] != NULL) {
        PyErr_Format(PyExc_TypeError, "sum() got multiple values for argument '%s'",
                     parameter_names[match]);
        goto done;
      }
      Py_INCREF(value);
      slots[match] = value;
    }
  }

  if (slots[0] == NULL || slots[1] == NULL) {
    PyErr_SetString(PyExc_TypeError, "sum() missing required positional arguments");
    goto done;
  }
  if (to_u64(slots[0], &a) < 0) goto done;
  if (to_u64(slots[1], &b) < 0) goto done;
  result = make_result(a, b);
done:
  Py_XDECREF(slots[0]);
  Py_XDECREF(slots[1]);
  return result;
}

#else /* SUM_USE_ARGPARSE */

static PyObject *sum(PyObject *self, PyObject *args, PyObject *kwargs) {
  static char *keywords[] = {"a", "b", NULL};
  unsigned long long a, b;
  (void)self;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "KK:sum", keywords, &a, &b)) return NULL;
  return make_result(a, b);
}

#endif /* SUM_USE_ARGPARSE */

static PyMethodDef methods[] = {
    {"sum", (PyCFunction)(void (*)(void))sum, METH_VARARGS | METH_KEYWORDS,
     "sum(a, b)\n--\n\nDecimal text of a + b modulo 2**64."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, SUM_STRING(SUM_MODULE), "Reference sum for benchmarks.", -1, methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC SUM_CONCAT(PyInit_, SUM_MODULE)(void) { return PyModule_Create(&definition); }
