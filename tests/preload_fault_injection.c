/* SPDX-License-Identifier: MIT */
/* Fails the Nth call of one C library function, as a hostile environment would, so that
   a test can try every failure a program can meet. Preloaded with LD_PRELOAD and set by
   the environment:

     FAULT_FUNCTION=name  the function whose call is failed (a name counted in WRAPPED
                          below; aliases such as mmap64 or __read_chk count as their base)
     FAULT_N=n            fail its nth call (1 is the first), just that one
     FAULT_ERRNO=n        the errno the failed call sets; 0 makes it return 0 instead:
                          for read an early end of file, for open standard input
     FAULT_THEN=name      fail the first call of this function after the Nth one too
     FAULT_THEN_ERRNO=n   with that errno: two failures at once, as when a fallback fails
     FAULT_REPORT=path    gets a byte at each injection, so that the test knows whether
                          the run reached the nth call (and the one after it)
     FAULT_COUNTS=path    written when main returns: one "name count" line per function
     FAULT_SHORT_IO=1     every read and write moves at most one byte

   Only calls made while main runs are counted: the dynamic loader's and the libraries'
   start-up calls vary with the environment, and would shift N. The count is exact and
   the same from run to run for the same input, except where the program's own work
   depends on time. Calls that the C library makes internally (fopen's open, fprintf's
   write, malloc's own mmap) do not pass through here and are not counted; fopen's
   malloc does, as glibc routes every allocation through malloc. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Arguments behind "...", read as the C library's own definitions read them. */
#define OPEN_MODE(flags, last)                                     \
  mode_t mode = 0;                                                 \
  if ((O_CREAT & (flags)) || (O_TMPFILE & (flags)) == O_TMPFILE) { \
    va_list rest;                                                  \
    va_start(rest, last);                                          \
    mode = (mode_t)va_arg(rest, unsigned int);                     \
    va_end(rest);                                                  \
  }
#define MREMAP_ADDRESS(flags, last) \
  void* to = NULL;                  \
  if (MREMAP_FIXED & (flags)) {     \
    va_list rest;                   \
    va_start(rest, last);           \
    to = va_arg(rest, void*);       \
    va_end(rest);                   \
  }
#define PRCTL_ARGUMENTS(last)                    \
  va_list rest;                                  \
  va_start(rest, last);                          \
  unsigned long a = va_arg(rest, unsigned long); \
  unsigned long b = va_arg(rest, unsigned long); \
  unsigned long c = va_arg(rest, unsigned long); \
  unsigned long d = va_arg(rest, unsigned long); \
  va_end(rest)

/* Every wrapped symbol, once: its type, name, the function it counts as, what a failed
   call returns, its parameters, what to do first, and the arguments passed on. Any
   clock but the monotonic one, which no change of the system time can step, fails. */
// clang-format off
#define WRAPPED(X) \
  X(void*, mmap, mmap, MAP_FAILED, (void* at, size_t l, int p, int f, int fd, off_t o), , (at, l, p, f, fd, o)) \
  X(void*, mmap64, mmap, MAP_FAILED, (void* at, size_t l, int p, int f, int fd, off64_t o), , (at, l, p, f, fd, o)) \
  X(void*, mremap, mremap, MAP_FAILED, (void* at, size_t l, size_t nl, int f, ...), MREMAP_ADDRESS(f, f), (at, l, nl, f, to)) \
  X(int, munmap, munmap, -1, (void* at, size_t l), , (at, l)) \
  X(int, mlock, mlock, -1, (const void* at, size_t l), , (at, l)) \
  X(int, mlock2, mlock, -1, (const void* at, size_t l, unsigned int f), , (at, l, f)) \
  X(int, munlock, munlock, -1, (const void* at, size_t l), , (at, l)) \
  X(int, madvise, madvise, -1, (void* at, size_t l, int advice), , (at, l, advice)) \
  X(ssize_t, read, read, -1, (int fd, void* into, size_t l), , (fd, into, io_length(l))) \
  X(ssize_t, __read_chk, read, -1, (int fd, void* into, size_t l, size_t s), , (fd, into, io_length(l), s)) \
  X(ssize_t, write, write, -1, (int fd, const void* from, size_t l), , (fd, from, io_length(l))) \
  X(int, poll, poll, -1, (struct pollfd* fds, nfds_t n, int timeout), , (fds, n, timeout)) \
  X(int, open, open, -1, (const char* path, int f, ...), OPEN_MODE(f, f), (path, f, mode)) \
  X(int, open64, open, -1, (const char* path, int f, ...), OPEN_MODE(f, f), (path, f, mode)) \
  X(int, openat, open, -1, (int dir, const char* path, int f, ...), OPEN_MODE(f, f), (dir, path, f, mode)) \
  X(int, openat64, open, -1, (int dir, const char* path, int f, ...), OPEN_MODE(f, f), (dir, path, f, mode)) \
  X(int, __open_2, open, -1, (const char* path, int f), , (path, f)) \
  X(int, __open64_2, open, -1, (const char* path, int f), , (path, f)) \
  X(int, fstat, fstat, -1, (int fd, struct stat* info), , (fd, info)) \
  X(FILE*, fopen, fopen, NULL, (const char* path, const char* mode), , (path, mode)) \
  X(FILE*, fopen64, fopen, NULL, (const char* path, const char* mode), , (path, mode)) \
  X(int, clock_gettime, clock_gettime, -1, (clockid_t clock, struct timespec* now), if (clock != CLOCK_MONOTONIC) return (errno = EINVAL, -1), (clock, now)) \
  X(int, prctl, prctl, -1, (int option, ...), PRCTL_ARGUMENTS(option), (option, a, b, c, d))
// clang-format on

#define SYMBOL_INDEX(type, symbol, ...) k_##symbol,
enum Symbol { WRAPPED(SYMBOL_INDEX) k_malloc, kSymbols };
#define COUNTED_AS(type, symbol, counted, ...) #counted,
static const char* const kCountedAs[kSymbols] = {WRAPPED(COUNTED_AS) "malloc"};
#define REAL_POINTER(type, symbol, counted, failed, parameters, ...) \
  static type(*real_##symbol) parameters;
WRAPPED(REAL_POINTER)

static int counting;
static unsigned long counts[kSymbols]; /* at each symbol's base: the first of its name */
static int base[kSymbols];
static int fault_base = -1, then_base = -1;
static unsigned long fault_n;
static int fault_errno, then_errno;
static int injected;
static int short_io;

static void* next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) {
    static const char kMessage[] = "preload_fault_injection: a symbol is missing\n";
    syscall(SYS_write, 2, kMessage, sizeof kMessage - 1);
    abort();
  }
  return symbol;
}

/* Resolved before main too, so that dlsym's own allocations are never counted. */
#define RESOLVE(type, symbol, ...) \
  if (real_##symbol == NULL) real_##symbol = next_symbol(#symbol);
static void resolve_all(void) { WRAPPED(RESOLVE) }

/* Straight to the kernel: neither counted nor failed, and the descriptor is closed
   again before the program could see it. */
static void note_injection(void) {
  const char* report = getenv("FAULT_REPORT");
  if (report == NULL) return;
  long fd = syscall(SYS_openat, AT_FDCWD, report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  syscall(SYS_write, fd, "!", 1);
  syscall(SYS_close, fd);
}

/* Counts a call of `symbol`; returns 1, with errno set, when it is one to fail. */
static int should_fail(enum Symbol symbol) {
  if (!counting) return 0;
  int function = base[symbol];
  unsigned long n = ++counts[function];
  int fail = function == fault_base && n == fault_n;
  int then = injected && function == then_base;
  if (!fail && !then) return 0;
  if (then) then_base = -1;
  injected = 1;
  note_injection();
  errno = fail ? fault_errno : then_errno;
  return 1;
}

static size_t io_length(size_t length) { return short_io && length > 1 ? 1 : length; }

static int base_of(const char* name) {
  for (int i = 0; name != NULL && i < kSymbols; ++i) {
    if (strcmp(name, kCountedAs[i]) == 0) return i;
  }
  return -1;
}

static int number(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? atoi(value) : 0;
}

static void read_configuration(void) {
  for (int i = 0; i < kSymbols; ++i) base[i] = base_of(kCountedAs[i]);
  fault_base = base_of(getenv("FAULT_FUNCTION"));
  fault_n = (unsigned long)number("FAULT_N");
  fault_errno = number("FAULT_ERRNO");
  then_base = base_of(getenv("FAULT_THEN"));
  then_errno = number("FAULT_THEN_ERRNO");
  short_io = number("FAULT_SHORT_IO") == 1;
}

static void write_counts(void) {
  const char* path = getenv("FAULT_COUNTS");
  FILE* out = path != NULL ? fopen(path, "w") : NULL;
  if (out == NULL) return;
  for (int i = 0; i < kSymbols; ++i) {
    if (base[i] == i) fprintf(out, "%s %lu\n", kCountedAs[i], counts[i]);
  }
  fclose(out);
}

/* PowerPC's C library passes main the auxiliary vector too, and starts a program from
   a structure that holds main rather than from main itself. */
#if defined(__powerpc__)
#define MAIN_PARAMETERS int argc, char **argv, char **envp, void *auxv
#define MAIN_ARGUMENTS argc, argv, envp, auxv
#else
#define MAIN_PARAMETERS int argc, char **argv, char **envp
#define MAIN_ARGUMENTS argc, argv, envp
#endif
typedef int (*MainFunction)(MAIN_PARAMETERS);
static MainFunction real_main;

static int counted_main(MAIN_PARAMETERS) {
  resolve_all();
  read_configuration();
  counting = 1;
  int status = real_main(MAIN_ARGUMENTS);
  counting = 0;
  write_counts();
  return status;
}

#if defined(__powerpc__)
struct StartupInfo {
  void* sda_base;
  MainFunction main, init;
  void (*fini)(void);
};

int __libc_start_main(int argc, char** argv, char** envp, void* auxv, void (*rtld_fini)(void),
                      struct StartupInfo* info, char** stack) {
  typedef int (*StartMain)(int, char**, char**, void*, void (*)(void), struct StartupInfo*, char**);
  StartMain real_start = (StartMain)next_symbol("__libc_start_main");
  real_main = info->main;
  /* The program's own may be read-only; this frame lasts, as the call never returns. */
  struct StartupInfo counted = {info->sda_base, counted_main, info->init, info->fini};
  return real_start(argc, argv, envp, auxv, rtld_fini, &counted, stack);
}
#else
int __libc_start_main(MainFunction main_function, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void),
                           void (*)(void), void*);
  StartMain real_start = (StartMain)next_symbol("__libc_start_main");
  real_main = main_function;
  return real_start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}
#endif

#define WRAPPER(type, symbol, counted, failed, parameters, prologue, arguments) \
  type symbol parameters {                                                      \
    prologue;                                                                   \
    if (real_##symbol == NULL) real_##symbol = next_symbol(#symbol);            \
    if (should_fail(k_##symbol)) return errno != 0 ? failed : 0;                \
    return real_##symbol arguments;                                             \
  }
WRAPPED(WRAPPER)

/* glibc's own allocator entry point: dlsym allocates, so malloc cannot be resolved
   through it. */
extern void* __libc_malloc(size_t size);
void* malloc(size_t size) { return should_fail(k_malloc) ? NULL : __libc_malloc(size); }
