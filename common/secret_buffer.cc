// SPDX-License-Identifier: MIT
#include "common/secret_buffer.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>

#include "common/output.h"

namespace {

// From this size up a block asks for huge pages: in 4 KiB pages a 100 MiB passphrase
// costs some 40,000 page faults, most of its reading time on a virtual machine.
constexpr size_t kHugePagesFrom = 1U << 20;

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The length of the mapping that holds `capacity` bytes (at least one page, so that
// an empty buffer still owns a block), or 0 if none can.
size_t mapping_length(size_t capacity) {
  const size_t page = page_size();
  if (capacity > SIZE_MAX - page) return 0;
  if (capacity == 0) return page;
  return (capacity + page - 1) / page * page;
}

// Locks the pages and keeps them out of core dumps, as far as the system allows; a
// refusal leaves the block as usable as before.
void protect(unsigned char* block, size_t length) {
  madvise(block, length, MADV_DONTDUMP);
  if (length >= kHugePagesFrom) madvise(block, length, MADV_HUGEPAGE);
  mlock(block, length);
}

unsigned char* allocate(size_t capacity) {
  const size_t length = mapping_length(capacity);
  if (length == 0) return nullptr;
  // An anonymous mapping takes no file: -1 is the descriptor it asks for. Its pages
  // come zero-filled.
  // cppcheck-suppress invalidFunctionArg
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  protect(static_cast<unsigned char*>(mapping), length);
  return static_cast<unsigned char*>(mapping);
}

// The blocks alive now, for wipe_all_secret_buffers. A table of fixed size, not a list
// on the heap: tracking a block can never fail part way, least of all in a process that
// is ending because memory ran out. The programs hold a handful of blocks at once; one
// that finds the table full is refused like any failed allocation, so none escapes it.
struct LiveBlock {
  unsigned char* bytes;
  size_t capacity;
};
constexpr int kMaxLiveBlocks = 16;
LiveBlock live_blocks[kMaxLiveBlocks];

// The entry of the block at `bytes`, or a free one for nullptr; nullptr if none.
LiveBlock* live_block(const unsigned char* bytes) {
  LiveBlock* const end = live_blocks + kMaxLiveBlocks;
  LiveBlock* found = std::find_if(live_blocks, end,
                                  [bytes](const LiveBlock& block) { return block.bytes == bytes; });
  return found != end ? found : nullptr;
}

// Moves a block to `new_length` bytes of pages. A locked block may grow only within
// the lock limit, so a refusal for that reason (EAGAIN) is retried unlocked, the
// lock then being taken again as far as the limit allows.
void* move_block(unsigned char* block, size_t old_length, size_t new_length) {
  void* moved = mremap(block, old_length, new_length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED && errno == EAGAIN) {
    munlock(block, old_length);
    moved = mremap(block, old_length, new_length, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) mlock(block, old_length);
  }
  return moved;
}

}  // namespace

SecretBuffer::SecretBuffer(size_t capacity) {
  LiveBlock* entry = live_block(nullptr);
  unsigned char* block = entry != nullptr ? allocate(capacity) : nullptr;
  if (block == nullptr) return;
  bytes_ = block;
  capacity_ = capacity;
  *entry = {bytes_, capacity_};
}

SecretBuffer::~SecretBuffer() { release(); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : bytes_(other.bytes_), capacity_(other.capacity_) {
  other.bytes_ = nullptr;
  other.capacity_ = 0;
}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = other.bytes_;
    capacity_ = other.capacity_;
    other.bytes_ = nullptr;
    other.capacity_ = 0;
  }
  return *this;
}

void SecretBuffer::release() {
  if (bytes_ == nullptr) return;
  // Unmapping drops the lock of these pages only: no other block shares them.
  explicit_bzero(bytes_, capacity_);
  *live_block(bytes_) = {};
  munmap(bytes_, mapping_length(capacity_));
  bytes_ = nullptr;
  capacity_ = 0;
}

bool SecretBuffer::grow(size_t used, size_t new_capacity) {
  const size_t length = mapping_length(new_capacity);
  if (length == 0) return false;
  const size_t old_length = mapping_length(capacity_);
  void* moved = move_block(bytes_, old_length, length);
  if (moved == MAP_FAILED) return false;
  LiveBlock* entry = live_block(bytes_);
  bytes_ = static_cast<unsigned char*>(moved);
  if (length > old_length) protect(bytes_, length);
  // The pages added by the move are zero; what lay past `used` in the old ones may not be.
  explicit_bzero(bytes_ + used, capacity_ - used);
  capacity_ = new_capacity;
  *entry = {bytes_, capacity_};
  return true;
}

void wipe_all_secret_buffers() {
  for (const LiveBlock& block : live_blocks) {
    if (block.bytes != nullptr) explicit_bzero(block.bytes, block.capacity);
  }
}

namespace {

// An event loop may hand over its pipe non-blocking: input that has not come yet is
// waited for, as it would be on a blocking descriptor.
ssize_t read_retrying(int fd, void* into, size_t length) {
  ssize_t got;
  do {
    got = read(fd, into, length);
  } while (got < 0 && (errno == EINTR || wait_if_would_block(fd, POLLIN)));
  return got;
}

}  // namespace

bool double_capacity(SecretBuffer& buffer, size_t used, size_t limit) {
  if (buffer.capacity() >= limit) return false;
  const size_t doubled = buffer.capacity() * 2;
  return buffer.grow(used, doubled < limit ? doubled : limit);
}

ReadResult read_secret(int fd, SecretBuffer& buffer, WhenFull when_full, size_t* used) {
  *used = 0;
  for (;;) {
    if (*used == buffer.capacity()) {
      if (when_full == WhenFull::kStop) return ReadResult::kRead;
      // The byte that proves more input is coming passes through this frame: it is
      // wiped here whatever happens to the growth.
      unsigned char next = 0;
      const ssize_t got = read_retrying(fd, &next, 1);
      if (got < 0) return ReadResult::kReadError;
      if (got == 0) return ReadResult::kRead;
      const bool grown = double_capacity(buffer, *used, INT32_MAX);
      if (grown) buffer.data()[(*used)++] = next;
      explicit_bzero(&next, sizeof next);
      if (!grown) return ReadResult::kOutOfMemory;
      continue;
    }
    const ssize_t got = read_retrying(fd, buffer.data() + *used, buffer.capacity() - *used);
    if (got < 0) return ReadResult::kReadError;
    if (got == 0) return ReadResult::kRead;
    *used += static_cast<size_t>(got);
  }
}

bool make_process_non_dumpable() {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return true;
  fprintf(stderr, "Error making the process non-dumpable: %s\n", strerror(errno));
  return false;
}
