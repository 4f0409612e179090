/* SPDX-License-Identifier: MIT */
/* Preloaded into a program under test: when the program ends through exit, this
   library looks through every writable private mapping of the process (heap, stack,
   anonymous mappings, data of every library) for any 12-byte piece of the secrets
   named in $RESIDUE_NEEDLES and writes what it found to $RESIDUE_REPORT.

   The needles file holds records of a 4-byte little-endian length and that many
   bytes, every byte XORed with MASK, and it stays masked here: the scanner compares
   memory byte by byte against the masked copy, so it never finds itself. Pieces of
   12 bytes, since allocator headers overwrite the first bytes of a freed block. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define MASK 0x5a
#define PIECE 12
#define MAX_NEEDLES 16

struct needle {
  const unsigned char* masked;
  size_t length;
};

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

static void scan_for_residue(void) {
  const char* needles_path = getenv("RESIDUE_NEEDLES");
  const char* report_path = getenv("RESIDUE_REPORT");
  if (needles_path == NULL || report_path == NULL) return;

  const size_t kCapacity = 1 << 20;
  unsigned char* masked = map_anonymous(kCapacity);
  char* maps = (char*)map_anonymous(kCapacity);
  /* A two-byte prefix filter keeps the scan fast; it holds no 12-byte piece. */
  unsigned char* first_pairs = map_anonymous(65536);
  if (masked == NULL || maps == NULL || first_pairs == NULL) return;

  struct needle needles[MAX_NEEDLES];
  size_t needle_count = 0;
  size_t masked_size = read_whole(needles_path, masked, kCapacity);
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

  size_t maps_size = read_whole("/proc/self/maps", (unsigned char*)maps, kCapacity - 1);
  maps[maps_size] = '\0';

  FILE* report = fopen(report_path, "w");
  if (report == NULL) return;
  size_t scanned = 0;
  size_t found = 0;
  for (char* line = maps; line != NULL && *line != '\0';) {
    char* next = strchr(line, '\n');
    if (next != NULL) *next++ = '\0';
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = "";
    if (sscanf(line, "%lx-%lx %4s", &start, &end, perms) == 3 && perms[0] == 'r' &&
        perms[1] == 'w' && perms[3] == 'p') {
      const unsigned char* region = (const unsigned char*)start;
      size_t size = end - start;
      for (size_t i = 0; i + PIECE <= size; ++i) {
        if (!first_pairs[(region[i] << 8) | region[i + 1]]) continue;
        for (size_t n = 0; n < needle_count; ++n) {
          for (size_t k = 0; k + PIECE <= needles[n].length; ++k) {
            if (matches_at(region + i, needles[n].masked + k)) {
              ++found;
              fprintf(report, "found needle %zu piece %zu at %s +%#zx\n", n, k, line, i);
              k = needles[n].length;
            }
          }
        }
      }
      scanned += size;
    }
    line = next;
  }
  fprintf(report, "scanned %zu bytes for %zu needles at exit; found %zu\n", scanned, needle_count,
          found);
  fclose(report);
}

__attribute__((destructor)) static void scan_at_exit(void) { scan_for_residue(); }
