/*
 * The turn of quobble.guess_the_number() written plainly in C, for
 * bench_game.py: the module's twin for the game alone, as sum_reference.c
 * is for sum_as_string.
 *
 * A turn does what the module's turn does, and no more:
 *
 *   - one write() of the prompt to fd 1 (repeated only when interrupted or
 *     short), under the writer's lock;
 *   - under the reader's lock, the next line from a read-ahead buffer of
 *     64 KiB over fd 0, kept between turns and games and grown only for a
 *     line longer than it;
 *   - the UTF-8 check of the whole line (a line that is not valid UTF-8
 *     raises ValueError, which the module reports as its own failure);
 *   - the trim of Unicode white space at both ends, then an optional '+'
 *     and at most 4294967295 in decimal digits;
 *   - for a guess, the echo and the verdict, one write() each.
 *
 * bench_game.py compiles it at run time with `cc -O2` against the running
 * interpreter's headers and the module's limited API
 * (-DPy_LIMITED_API=0x03060000). Only the success path is meant to be
 * timed; its errors are plain.
 */
#include <Python.h>

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#define BLOCK 65536

static pthread_mutex_t reader_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t writer_lock = PTHREAD_MUTEX_INITIALIZER;

/* Unread bytes are input[input_begin, input_end). */
static char *input;
static size_t input_size, input_begin, input_end;

/* 0, or -1 with OSError set. */
static int say(const char *text, size_t left) {
  pthread_mutex_lock(&writer_lock);
  while (left > 0) {
    ssize_t written = write(1, text, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      pthread_mutex_unlock(&writer_lock);
      PyErr_SetFromErrno(PyExc_OSError);
      return -1;
    }
    text += written;
    left -= (size_t)written;
  }
  pthread_mutex_unlock(&writer_lock);
  return 0;
}

static int is_valid_utf8(const unsigned char *p, size_t length) {
  const unsigned char *end = p + length;
  while (p < end) {
    unsigned char lead = *p;
    unsigned char low = 0x80, high = 0xBF;
    size_t size, i;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) {
      size = 2;
    } else if (lead < 0xF0) {
      size = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead < 0xF5) {
      size = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    if ((size_t)(end - p) < size || p[1] < low || p[1] > high) return 0;
    for (i = 2; i < size; ++i)
      if ((p[i] & 0xC0) != 0x80) return 0;
    p += size;
  }
  return 1;
}

/* The length of the Unicode white space character that starts at p (valid
   UTF-8, `left` bytes), or 0. */
static size_t white_space_at(const unsigned char *p, size_t left) {
  if ((*p >= 0x09 && *p <= 0x0D) || *p == 0x20) return 1;
  if (left >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;
  if (left < 3) return 0;
  if (p[0] == 0xE1 && p[1] == 0x9A && p[2] == 0x80) return 3;                   /* U+1680 */
  if (p[0] == 0xE2 && p[1] == 0x80 && (p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF))
    return 3;                                                                   /* U+2000-200A, 2028, 2029, 202F */
  if (p[0] == 0xE2 && p[1] == 0x81 && p[2] == 0x9F) return 3;                   /* U+205F */
  if (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) return 3;                   /* U+3000 */
  return 0;
}

/* The length of the white space character that ends at end (valid UTF-8
   from begin), or 0. */
static size_t white_space_before(const unsigned char *begin, const unsigned char *end) {
  const unsigned char *start = end - 1;
  while (start > begin && end - start < 4 && (*start & 0xC0) == 0x80) --start;
  size_t size = white_space_at(start, (size_t)(end - start));
  return size == (size_t)(end - start) ? size : 0;
}

/* A guess, or -1 for a line that names none. */
static long long parse_guess(const unsigned char *p, size_t length) {
  const unsigned char *end = p + length;
  unsigned long long value = 0;
  size_t size;
  while (p < end && (size = white_space_at(p, (size_t)(end - p))) != 0) p += size;
  while (end > p && (size = white_space_before(p, end)) != 0) end -= size;
  if (p < end && *p == '+') ++p;
  if (p == end) return -1;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10u + (unsigned)(*p - '0');
    if (value > 0xFFFFFFFFu) return -1;
  }
  return (long long)value;
}

/* The next line, through its '\n' or up to the end of input, parsed: 1 with
   *guess set (-1 for no guess), 0 at the end of input, or -1 with an
   exception set. */
static int read_turn(long long *guess) {
  size_t scanned, line_end;
  const char *feed;
  pthread_mutex_lock(&reader_lock);
  scanned = input_begin;
  for (;;) {
    feed = input_end > scanned ? memchr(input + scanned, '\n', input_end - scanned) : NULL;
    if (feed != NULL) {
      line_end = (size_t)(feed - input) + 1;
      break;
    }
    scanned = input_end;
    if (input_begin > 0) {
      memmove(input, input + input_begin, input_end - input_begin);
      input_end -= input_begin;
      scanned -= input_begin;
      input_begin = 0;
    }
    if (input_end == input_size) {
      size_t size = input_size == 0 ? BLOCK : input_size * 2;
      char *grown = realloc(input, size);
      if (grown == NULL) {
        pthread_mutex_unlock(&reader_lock);
        PyErr_NoMemory();
        return -1;
      }
      input = grown;
      input_size = size;
    }
    ssize_t got = read(0, input + input_end, input_size - input_end);
    if (got < 0) {
      if (errno == EINTR) continue;
      pthread_mutex_unlock(&reader_lock);
      PyErr_SetFromErrno(PyExc_OSError);
      return -1;
    }
    if (got == 0) {
      line_end = input_end;
      break;
    }
    input_end += (size_t)got;
  }
  const unsigned char *line = (const unsigned char *)input + input_begin;
  size_t length = line_end - input_begin;
  input_begin = line_end;
  if (length == 0) {
    pthread_mutex_unlock(&reader_lock);
    return 0;
  }
  if (!is_valid_utf8(line, length)) {
    pthread_mutex_unlock(&reader_lock);
    PyErr_SetString(PyExc_ValueError, "stream did not contain valid UTF-8");
    return -1;
  }
  *guess = parse_guess(line, length);
  pthread_mutex_unlock(&reader_lock);
  return 1;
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

#define SAY(literal) say(literal, sizeof literal - 1)

static PyObject *guess_the_number(PyObject *self, PyObject *unused) {
  unsigned target;
  (void)self;
  (void)unused;
  if (SAY("Guess the number!\n") < 0 || draw_target(&target) < 0) return NULL;
  for (;;) {
    char echo[13 + 10 + 1];
    char *p = echo + sizeof echo;
    long long guess;
    int got;
    unsigned long long value;
    if (SAY("Please input your guess.\n") < 0) return NULL;
    got = read_turn(&guess);
    if (got < 0) return NULL;
    if (got == 0) {
      PyErr_SetString(PyExc_EOFError, "EOF when reading a line");
      return NULL;
    }
    if (guess < 0) continue;
    value = (unsigned long long)guess;
    *--p = '\n';
    do {
      *--p = (char)('0' + (int)(value % 10u));
      value /= 10u;
    } while (value != 0);
    p -= 13;
    memcpy(p, "You guessed: ", 13);
    if (say(p, (size_t)(echo + sizeof echo - p)) < 0) return NULL;
    if ((unsigned long long)guess == target) {
      if (SAY("You win!\n") < 0) return NULL;
      Py_INCREF(Py_None);
      return Py_None;
    }
    if ((unsigned long long)guess < target ? SAY("Too small!\n") < 0 : SAY("Too big!\n") < 0) return NULL;
  }
}

static PyMethodDef methods[] = {
    {"guess_the_number", guess_the_number, METH_NOARGS, "guess_the_number()\n--\n\n"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "game_reference", "The game's turn in plain C, for benchmarks.", -1, methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit_game_reference(void) { return PyModule_Create(&definition); }
