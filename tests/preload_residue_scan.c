/* SPDX-License-Identifier: MIT */
/* Preloaded into a program under test: looks for any 12-byte piece of the secrets named
   in $RESIDUE_NEEDLES and writes what it found to $RESIDUE_REPORT. It looks in each
   block the program unmaps, as it goes, so that a block released unwiped is seen; in
   the stack below the caller at each of those moments; and when the program ends
   through exit, in every writable private mapping of the process (heap, stack,
   anonymous mappings, data of every library).

   The needles file holds records of a 4-byte little-endian length and that many
   bytes, every byte XORed with MASK, and it stays masked here: the scanner compares
   memory byte by byte against the masked copy, so it never finds itself. Pieces of
   12 bytes, since allocator headers overwrite the first bytes of a freed block. A
   needles file that is not taken whole gives no summary line, so no test can pass
   on a scan for nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define MASK 0x5a
#define PIECE 12
#define MAX_NEEDLES 16
#define CAPACITY (1 << 20)

struct needle {
  const unsigned char* masked;
  size_t length;
};

static struct needle needles[MAX_NEEDLES];
static size_t needle_count;
static unsigned char* first_pairs; /* a two-byte prefix filter; it holds no 12-byte piece */
static char* maps;
static FILE* report;
static size_t found;
static uintptr_t stack_low; /* where the stack mapping began before main: it only grows */
static unsigned char* stack_copy;
static size_t stack_copy_capacity;
static int (*real_munmap)(void*, size_t);

static unsigned char* map_anonymous(size_t size) {
  void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? NULL : (unsigned char*)p;
}

static size_t read_whole(const char* path, unsigned char* into, size_t capacity) {
  int fd = open(path, O_RDONLY);
  size_t used = 0;
  if (fd < 0) return 0;
  for (;;) {
    ssize_t got = read(fd, into + used, capacity - used);
    if (got <= 0) break;
    used += (size_t)got;
    if (used == capacity) break;
  }
  close(fd);
  return used;
}

static int matches_at(const unsigned char* memory, const unsigned char* masked) {
  for (int i = 0; i < PIECE; ++i) {
    if ((unsigned char)(memory[i] ^ MASK) != masked[i]) return 0;
  }
  return 1;
}

static void scan_region(const unsigned char* region, size_t size, const char* where) {
  for (size_t i = 0; i + PIECE <= size; ++i) {
    if (!first_pairs[(region[i] << 8) | region[i + 1]]) continue;
    for (size_t n = 0; n < needle_count; ++n) {
      for (size_t k = 0; k + PIECE <= needles[n].length; ++k) {
        if (matches_at(region + i, needles[n].masked + k)) {
          ++found;
          fprintf(report, "found needle %zu piece %zu %s +%#zx\n", n, k, where, i);
          k = needles[n].length;
        }
      }
    }
  }
}

/* What the program's deeper calls left below the caller's frame, copied before any call
   of the scanner's own overwrites it. */
__attribute__((noinline)) static void scan_unused_stack(void) {
  unsigned char here = 0;
  size_t size = (uintptr_t)&here - stack_low;
  if (stack_copy == NULL || size > stack_copy_capacity) return;
  memcpy(stack_copy, (const void*)stack_low, size);
  scan_region(stack_copy, size, "in the unused stack");
  explicit_bzero(stack_copy, size);
}

/* Scans every writable private mapping over [from, to); returns the bytes scanned. */
static size_t scan_mappings(uintptr_t from, uintptr_t to) {
  size_t maps_size = read_whole("/proc/self/maps", (unsigned char*)maps, CAPACITY - 1);
  maps[maps_size] = '\0';
  size_t scanned = 0;
  for (char* line = maps; line != NULL && *line != '\0';) {
    char* next = strchr(line, '\n');
    if (next != NULL) *next++ = '\0';
    uintptr_t start = 0;
    uintptr_t end = 0;
    char perms[5] = "";
    if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) == 3 &&
        perms[0] == 'r' && perms[1] == 'w' && perms[3] == 'p') {
      start = start > from ? start : from;
      end = end < to ? end : to;
      char where[256];
      snprintf(where, sizeof where, "at %s", line);
      if (start < end) {
        scan_region((const unsigned char*)start, end - start, where);
        scanned += end - start;
      }
    }
    line = next;
  }
  return scanned;
}

int munmap(void* at, size_t length) {
  if (real_munmap == NULL) real_munmap = (int (*)(void*, size_t))dlsym(RTLD_NEXT, "munmap");
  if (report != NULL) {
    scan_unused_stack();
    scan_mappings((uintptr_t)at, (uintptr_t)at + length);
  }
  return real_munmap(at, length);
}

__attribute__((constructor)) static void load_needles(void) {
  if (real_munmap == NULL) real_munmap = (int (*)(void*, size_t))dlsym(RTLD_NEXT, "munmap");
  const char* needles_path = getenv("RESIDUE_NEEDLES");
  const char* report_path = getenv("RESIDUE_REPORT");
  if (needles_path == NULL || report_path == NULL) return;
  unsigned char* masked = map_anonymous(CAPACITY);
  maps = (char*)map_anonymous(CAPACITY);
  first_pairs = map_anonymous(65536);
  FILE* out = fopen(report_path, "w");
  if (masked == NULL || maps == NULL || first_pairs == NULL || out == NULL) return;
  setvbuf(out, NULL, _IONBF, 0); /* no buffer to allocate while the program runs */

  size_t masked_size = read_whole(needles_path, masked, CAPACITY);
  if (masked_size == CAPACITY) {
    fputs("the needles file is not taken whole: nothing scanned\n", out);
    return;
  }
  for (size_t at = 0; at + 4 <= masked_size && needle_count < MAX_NEEDLES;) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= (uint32_t)(masked[at + i] ^ MASK) << (8 * i);
    at += 4;
    if (length > masked_size - at) break;
    needles[needle_count].masked = masked + at;
    needles[needle_count].length = length;
    for (size_t k = 0; k + PIECE <= length; ++k) {
      first_pairs[((masked[at + k] ^ MASK) << 8) | (masked[at + k + 1] ^ MASK)] = 1;
    }
    ++needle_count;
    at += length;
  }

  size_t maps_size = read_whole("/proc/self/maps", (unsigned char*)maps, CAPACITY - 1);
  maps[maps_size] = '\0';
  char* stack_line = strstr(maps, "[stack]");
  while (stack_line != NULL && stack_line > maps && stack_line[-1] != '\n') --stack_line;
  uintptr_t stack_end = 0;
  if (stack_line != NULL &&
      sscanf(stack_line, "%" SCNxPTR "-%" SCNxPTR, &stack_low, &stack_end) == 2) {
    stack_copy_capacity = stack_end - stack_low;
    stack_copy = map_anonymous(stack_copy_capacity);
  }
  report = out;
}

__attribute__((destructor)) static void scan_at_exit(void) {
  if (report == NULL) return;
  scan_unused_stack();
  size_t scanned = scan_mappings(0, UINTPTR_MAX);
  fprintf(report, "scanned %zu bytes for %zu needles at exit; found %zu\n", scanned, needle_count,
          found);
  fclose(report);
  report = NULL;
}
