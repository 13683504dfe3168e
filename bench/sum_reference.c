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
 *
 * bench_import.py compiles it a third time as the hand-written twin of the
 * whole module, to compare the cost of importing the two and their size:
 *
 *   -DSUM_MODULE=quobble -DSUM_NAME=sum_as_string -DREFERENCE_GAME
 *                                  both functions under the module's names:
 *                                  the binding written out by hand, and
 *                                  guess_the_number() as a plain loop over
 *                                  read() and write() on fds 0 and 1.
 */
#include <Python.h>

#include <string.h>

#ifdef REFERENCE_GAME
#include <errno.h>
#include <sys/random.h>
#include <unistd.h>
#endif

#ifndef SUM_MODULE
#error "define SUM_MODULE to the module name"
#endif

#define SUM_CONCAT_(a, b) a##b
#define SUM_CONCAT(a, b) SUM_CONCAT_(a, b)
#define SUM_STRING_(a) #a
#define SUM_STRING(a) SUM_STRING_(a)

/* The name of the sum function in the module. */
#ifndef SUM_NAME
#define SUM_NAME sum
#endif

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

#ifdef REFERENCE_GAME

/* Read-ahead of fd 0, kept for the next game as the module keeps it. */
static char input[8192];
static size_t input_start, input_end;

/* 0, or -1 with OSError set. */
static int say(const char *text) {
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t written = write(1, text, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      PyErr_SetFromErrno(PyExc_OSError);
      return -1;
    }
    text += written;
    left -= (size_t)written;
  }
  return 0;
}

/* The next line without its '\n' in `line` (cut at its size): 1, 0 at the
   end of input, or -1 with OSError set. */
static int read_line(char *line, size_t size, size_t *length) {
  size_t kept = 0;
  int any = 0;
  for (;;) {
    while (input_start < input_end) {
      char c = input[input_start++];
      any = 1;
      if (c == '\n') {
        *length = kept;
        return 1;
      }
      if (kept < size) line[kept++] = c;
    }
    ssize_t got = read(0, input, sizeof input);
    if (got < 0) {
      if (errno == EINTR) continue;
      PyErr_SetFromErrno(PyExc_OSError);
      return -1;
    }
    if (got == 0) {
      *length = kept;
      return any;
    }
    input_start = 0;
    input_end = (size_t)got;
  }
}

/* A guess: ASCII white space around an optional '+' and at most 4294967295
   in decimal; -1 for any other line. */
static long long parse_guess(const char *line, size_t length) {
  unsigned long long value = 0;
  size_t start = 0;
  while (start < length && strchr(" \t\r\v\f", line[start]) != NULL) ++start;
  while (length > start && strchr(" \t\r\v\f", line[length - 1]) != NULL) --length;
  if (start < length && line[start] == '+') ++start;
  if (start == length) return -1;
  for (; start < length; ++start) {
    if (line[start] < '0' || line[start] > '9') return -1;
    value = value * 10u + (unsigned long long)(line[start] - '0');
    if (value > 0xFFFFFFFFu) return -1;
  }
  return (long long)value;
}

/* 1 to 100, unbiased: the draw of the module. */
static int draw_target(unsigned *target) {
  for (;;) {
    unsigned random_bits;
    unsigned long long product;
    if (getrandom(&random_bits, sizeof random_bits, 0) != (ssize_t)sizeof random_bits) {
      if (errno == EINTR) continue;
      PyErr_SetFromErrno(PyExc_OSError);
      return -1;
    }
    product = (unsigned long long)random_bits * 100u;
    if ((unsigned)product <= 0xC7FFFFFFu) {
      *target = (unsigned)(product >> 32) + 1u;
      return 0;
    }
  }
}

static PyObject *guess_the_number(PyObject *self, PyObject *unused) {
  char line[64], echo[40], digits[20];
  char *digits_start, *digits_end;
  size_t length;
  unsigned target;
  (void)self;
  (void)unused;
  if (say("Guess the number!\n") < 0 || draw_target(&target) < 0) return NULL;
  for (;;) {
    long long guess;
    int got;
    if (say("Please input your guess.\n") < 0) return NULL;
    got = read_line(line, sizeof line, &length);
    if (got < 0) return NULL;
    if (got == 0) {
      PyErr_SetString(PyExc_EOFError, "EOF when reading a line");
      return NULL;
    }
    /* A line longer than the buffer is no guess. */
    guess = length < sizeof line ? parse_guess(line, length) : -1;
    if (guess < 0) continue;
    digits_end = digits + sizeof digits;
    digits_start = format_decimal((unsigned long long)guess, digits_end);
    memcpy(echo, "You guessed: ", 13);
    memcpy(echo + 13, digits_start, (size_t)(digits_end - digits_start));
    strcpy(echo + 13 + (digits_end - digits_start), "\n");
    if (say(echo) < 0) return NULL;
    if ((unsigned long long)guess == target) {
      if (say("You win!\n") < 0) return NULL;
      Py_INCREF(Py_None);
      return Py_None;
    }
    if (say((unsigned long long)guess < target ? "Too small!\n" : "Too big!\n") < 0) return NULL;
  }
}

#endif /* REFERENCE_GAME */

static PyMethodDef methods[] = {
    {SUM_STRING(SUM_NAME), (PyCFunction)(void (*)(void))sum, METH_VARARGS | METH_KEYWORDS,
     SUM_STRING(SUM_NAME) "(a, b)\n--\n\nDecimal text of a + b modulo 2**64."},
#ifdef REFERENCE_GAME
    {"guess_the_number", guess_the_number, METH_NOARGS, "guess_the_number()\n--\n\n"},
#endif
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, SUM_STRING(SUM_MODULE), "Reference sum for benchmarks.", -1, methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC SUM_CONCAT(PyInit_, SUM_MODULE)(void) { return PyModule_Create(&definition); }
