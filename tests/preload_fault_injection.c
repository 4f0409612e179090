/* SPDX-License-Identifier: MIT */
/* Fails the Nth call of one C library function, as a hostile environment would, so that
   a test can try every failure a program can meet. Preloaded with LD_PRELOAD and set by
   the environment:

     FAULT_FUNCTION=name  the function whose call is failed (a name from kNames below;
                          aliases such as fopen64 or __read_chk count as their base name)
     FAULT_N=n            fail its nth call (1 is the first), just that one
     FAULT_ERRNO=n        the errno the failed call sets (default: the function's usual
                          one, ENOMEM for the allocators)
     FAULT_REPORT=path    created at the moment the fault is injected, so that the test
                          knows whether the run reached the nth call
     FAULT_COUNTS=path    written when main returns: one "name count" line per function
     FAULT_SHORT_IO=1     every read and write moves at most one byte

   Only calls made while main runs are counted: the dynamic loader's and the libraries'
   start-up calls vary with the environment, and would shift N. The count is exact and
   the same from run to run for the same input, except where the program's own work
   depends on time. Calls that the C library makes internally (fopen's open, fread's
   read, fprintf's write, malloc's own mmap) do not pass through here and are not
   counted; fopen's malloc does, as glibc routes every allocation through malloc. */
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
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum Function {
  kMalloc,
  kCalloc,
  kRealloc,
  kMemalign,
  kMmap,
  kMremap,
  kMunmap,
  kRead,
  kWrite,
  kOpen,
  kFopen,
  kFread,
  kClockGettime,
  kPrctl,
  kPoll,
  kMlock,
  kMunlock,
  kMadvise,
  kFunctions
};

static const char* const kNames[kFunctions] = {
    "malloc",        "calloc", "realloc", "memalign", "mmap",    "mremap",
    "munmap",        "read",   "write",   "open",     "fopen",   "fread",
    "clock_gettime", "prctl",  "poll",    "mlock",    "munlock", "madvise"};

static const int kDefaultErrno[kFunctions] = {ENOMEM, ENOMEM, ENOMEM, ENOMEM, ENOMEM, ENOMEM,
                                              EINVAL, EIO,    EIO,    ENOMEM, ENOMEM, EIO,
                                              EINVAL, EINVAL, ENOMEM, ENOMEM, ENOMEM, EINVAL};

static int counting;
static unsigned long counts[kFunctions];
static int fault_function = -1;
static unsigned long fault_n;
static int fault_errno;
static int short_io;

/* glibc's own allocator entry points: no dlsym, so no allocation while resolving. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static void* next_symbol(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) {
    static const char kMessage[] = "preload_fault_injection: a symbol is missing\n";
    syscall(SYS_write, 2, kMessage, sizeof kMessage - 1);
    abort();
  }
  return symbol;
}

/* The next definition of each function, resolved before main so that dlsym's own
   allocations are never counted. */
#define REAL(name) \
  if (real_##name == NULL) real_##name = (__typeof__(name)*)next_symbol(#name)
static __typeof__(mmap)* real_mmap;
static __typeof__(mmap64)* real_mmap64;
static __typeof__(mremap)* real_mremap;
static __typeof__(munmap)* real_munmap;
static __typeof__(mlock)* real_mlock;
static __typeof__(mlock2)* real_mlock2;
static __typeof__(munlock)* real_munlock;
static __typeof__(madvise)* real_madvise;
static __typeof__(read)* real_read;
static __typeof__(write)* real_write;
static __typeof__(poll)* real_poll;
static __typeof__(openat)* real_openat;
static __typeof__(fopen)* real_fopen;
static __typeof__(fopen64)* real_fopen64;
static __typeof__(fread)* real_fread;
static __typeof__(clock_gettime)* real_clock_gettime;
static __typeof__(prctl)* real_prctl;

static void resolve_all(void) {
  REAL(mmap);
  REAL(mmap64);
  REAL(mremap);
  REAL(munmap);
  REAL(mlock);
  REAL(mlock2);
  REAL(munlock);
  REAL(madvise);
  REAL(read);
  REAL(write);
  REAL(poll);
  REAL(openat);
  REAL(fopen);
  REAL(fopen64);
  REAL(fread);
  REAL(clock_gettime);
  REAL(prctl);
}

static void note_injection(void) {
  const char* report = getenv("FAULT_REPORT");
  if (report == NULL) return;
  /* Straight to the kernel: neither counted nor failed, and the descriptor is closed
     again before the program could see it. */
  long fd = syscall(SYS_openat, AT_FDCWD, report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) syscall(SYS_close, fd);
}

/* Counts a call of `function`; returns 1, with errno set, when it is the one to fail. */
static int should_fail(enum Function function) {
  if (!counting) return 0;
  unsigned long n = ++counts[function];
  if ((int)function != fault_function || n != fault_n) return 0;
  note_injection();
  errno = fault_errno;
  return 1;
}

static size_t io_length(size_t length) { return short_io && length > 1 ? 1 : length; }

static void read_configuration(void) {
  const char* name = getenv("FAULT_FUNCTION");
  const char* n = getenv("FAULT_N");
  if (name != NULL && n != NULL) {
    for (int i = 0; i < kFunctions; ++i) {
      if (strcmp(name, kNames[i]) == 0) fault_function = i;
    }
    fault_n = strtoul(n, NULL, 10);
    if (fault_function >= 0) fault_errno = kDefaultErrno[fault_function];
  }
  const char* chosen_errno = getenv("FAULT_ERRNO");
  if (chosen_errno != NULL) fault_errno = atoi(chosen_errno);
  const char* short_setting = getenv("FAULT_SHORT_IO");
  short_io = short_setting != NULL && strcmp(short_setting, "1") == 0;
}

static void write_counts(void) {
  const char* path = getenv("FAULT_COUNTS");
  if (path == NULL) return;
  FILE* out = fopen(path, "w");
  if (out == NULL) return;
  for (int i = 0; i < kFunctions; ++i) fprintf(out, "%s %lu\n", kNames[i], counts[i]);
  fclose(out);
}

typedef int (*MainFunction)(int, char**, char**);
static MainFunction real_main;

static int counted_main(int argc, char** argv, char** envp) {
  resolve_all();
  read_configuration();
  counting = 1;
  int status = real_main(argc, argv, envp);
  counting = 0;
  write_counts();
  return status;
}

int __libc_start_main(MainFunction main_function, int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  typedef int (*StartMain)(MainFunction, int, char**, void (*)(void), void (*)(void),
                           void (*)(void), void*);
  StartMain real_start = (StartMain)next_symbol("__libc_start_main");
  real_main = main_function;
  return real_start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

/* Allocation. */

void* malloc(size_t size) {
  if (should_fail(kMalloc)) return NULL;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (should_fail(kCalloc)) return NULL;
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (should_fail(kRealloc)) return NULL;
  return __libc_realloc(block, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (should_fail(kMemalign)) return fault_errno;
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* aligned = __libc_memalign(alignment, size);
  if (aligned == NULL) return ENOMEM;
  *block = aligned;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t size) {
  if (should_fail(kMemalign)) return NULL;
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  if (should_fail(kMemalign)) return NULL;
  return __libc_memalign(alignment, size);
}

/* Mappings and memory locks. */

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  REAL(mmap);
  if (should_fail(kMmap)) return MAP_FAILED;
  return real_mmap(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  REAL(mmap64);
  if (should_fail(kMmap)) return MAP_FAILED;
  return real_mmap64(address, length, protection, flags, fd, offset);
}

void* mremap(void* old_address, size_t old_length, size_t new_length, int flags, ...) {
  REAL(mremap);
  void* new_address = NULL;
  if (flags & MREMAP_FIXED) {
    va_list rest;
    va_start(rest, flags);
    new_address = va_arg(rest, void*);
    va_end(rest);
  }
  if (should_fail(kMremap)) return MAP_FAILED;
  return real_mremap(old_address, old_length, new_length, flags, new_address);
}

int munmap(void* address, size_t length) {
  REAL(munmap);
  if (should_fail(kMunmap)) return -1;
  return real_munmap(address, length);
}

int mlock(const void* address, size_t length) {
  REAL(mlock);
  if (should_fail(kMlock)) return -1;
  return real_mlock(address, length);
}

int mlock2(const void* address, size_t length, unsigned int flags) {
  REAL(mlock2);
  if (should_fail(kMlock)) return -1;
  return real_mlock2(address, length, flags);
}

int munlock(const void* address, size_t length) {
  REAL(munlock);
  if (should_fail(kMunlock)) return -1;
  return real_munlock(address, length);
}

int madvise(void* address, size_t length, int advice) {
  REAL(madvise);
  if (should_fail(kMadvise)) return -1;
  return real_madvise(address, length, advice);
}

/* Descriptors. */

ssize_t read(int fd, void* into, size_t length) {
  REAL(read);
  if (should_fail(kRead)) return -1;
  return real_read(fd, into, io_length(length));
}

ssize_t __read_chk(int fd, void* into, size_t length, size_t into_size) {
  (void)into_size;
  return read(fd, into, length);
}

ssize_t write(int fd, const void* from, size_t length) {
  REAL(write);
  if (should_fail(kWrite)) return -1;
  return real_write(fd, from, io_length(length));
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
  REAL(poll);
  if (should_fail(kPoll)) return -1;
  return real_poll(fds, count, timeout);
}

/* The mode argument is there only with O_CREAT or O_TMPFILE. */
#define OPEN_MODE(flags, last)                                 \
  mode_t mode = 0;                                             \
  if (((flags)&O_CREAT) || ((flags)&O_TMPFILE) == O_TMPFILE) { \
    va_list rest;                                              \
    va_start(rest, last);                                      \
    mode = (mode_t)va_arg(rest, unsigned int);                 \
    va_end(rest);                                              \
  }

int open(const char* path, int flags, ...) {
  REAL(openat);
  OPEN_MODE(flags, flags);
  if (should_fail(kOpen)) return -1;
  return real_openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  REAL(openat);
  OPEN_MODE(flags, flags);
  if (should_fail(kOpen)) return -1;
  return real_openat(AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  REAL(openat);
  OPEN_MODE(flags, flags);
  if (should_fail(kOpen)) return -1;
  return real_openat(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  REAL(openat);
  OPEN_MODE(flags, flags);
  if (should_fail(kOpen)) return -1;
  return real_openat(directory, path, flags | O_LARGEFILE, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int directory, const char* path, int flags) {
  return openat(directory, path, flags);
}
int __openat64_2(int directory, const char* path, int flags) {
  return openat64(directory, path, flags);
}

/* Streams. */

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  if (should_fail(kFopen)) return NULL;
  return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  if (should_fail(kFopen)) return NULL;
  return real_fopen64(path, mode);
}

/* A failed fread reads nothing and sets the stream's error indicator (glibc's flag),
   as a device error would. */
size_t fread(void* into, size_t size, size_t count, FILE* stream) {
  REAL(fread);
  if (should_fail(kFread)) {
    stream->_flags |= _IO_ERR_SEEN;
    return 0;
  }
  return real_fread(into, size, count, stream);
}

size_t __fread_chk(void* into, size_t into_size, size_t size, size_t count, FILE* stream) {
  (void)into_size;
  return fread(into, size, count, stream);
}

/* Time and process attributes. */

int clock_gettime(clockid_t clock, struct timespec* now) {
  REAL(clock_gettime);
  if (should_fail(kClockGettime)) return -1;
  return real_clock_gettime(clock, now);
}

int prctl(int option, ...) {
  REAL(prctl);
  va_list rest;
  va_start(rest, option);
  unsigned long a = va_arg(rest, unsigned long);
  unsigned long b = va_arg(rest, unsigned long);
  unsigned long c = va_arg(rest, unsigned long);
  unsigned long d = va_arg(rest, unsigned long);
  va_end(rest);
  if (should_fail(kPrctl)) return -1;
  return real_prctl(option, a, b, c, d);
}
