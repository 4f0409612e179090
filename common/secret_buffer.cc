// SPDX-License-Identifier: MIT
#include "common/secret_buffer.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Blocks from this size up are mapped straight from the kernel. Growing one then
// moves its pages (mremap) rather than copying them: doubling by copy and wipe would
// copy and wipe another 160 MiB on the way to a 100 MiB passphrase, and moving leaves
// no copy of the secret behind (realloc may copy, then free the old block unwiped).
// They also ask for huge pages: in 4 KiB pages a 100 MiB passphrase costs some 40,000
// page faults, most of its reading time on a virtual machine.
constexpr size_t kMappedFrom = 1U << 20;

bool is_mapped(size_t capacity) { return capacity >= kMappedFrom; }

// The length of the mapping that holds `capacity` bytes, or 0 if none can.
size_t mapping_length(size_t capacity) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (capacity > SIZE_MAX - page) return 0;
  return (capacity + page - 1) / page * page;
}

unsigned char* allocate(size_t capacity) {
  // calloc(0) may legitimately return NULL; a one-byte block keeps ok() meaningful.
  if (!is_mapped(capacity))
    return static_cast<unsigned char*>(calloc(capacity > 0 ? capacity : 1, 1));
  const size_t length = mapping_length(capacity);
  if (length == 0) return nullptr;
  // An anonymous mapping takes no file: -1 is the descriptor it asks for.
  // cppcheck-suppress invalidFunctionArg
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  madvise(block, length, MADV_HUGEPAGE);  // only advice: a kernel without them ignores it
  return static_cast<unsigned char*>(block);
}

}  // namespace

SecretBuffer::SecretBuffer(size_t capacity) {
  bytes_ = allocate(capacity);
  capacity_ = bytes_ != nullptr ? capacity : 0;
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
  explicit_bzero(bytes_, capacity_);
  if (is_mapped(capacity_)) {
    munmap(bytes_, mapping_length(capacity_));
  } else {
    free(bytes_);
  }
  bytes_ = nullptr;
  capacity_ = 0;
}

bool SecretBuffer::grow_mapped(size_t used, size_t new_capacity) {
  const size_t length = mapping_length(new_capacity);
  if (length == 0) return false;
  void* moved = mremap(bytes_, mapping_length(capacity_), length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  bytes_ = static_cast<unsigned char*>(moved);
  // The pages added by the move are zero; what lay past `used` in the old ones may not be.
  explicit_bzero(bytes_ + used, capacity_ - used);
  capacity_ = new_capacity;
  return true;
}

bool SecretBuffer::grow(size_t used, size_t new_capacity) {
  if (is_mapped(capacity_)) return grow_mapped(used, new_capacity);
  SecretBuffer larger(new_capacity);
  if (!larger.ok()) return false;
  if (used > 0) memcpy(larger.data(), bytes_, used);
  *this = static_cast<SecretBuffer&&>(larger);
  return true;
}

namespace {

ssize_t read_retrying(int fd, void* into, size_t length) {
  ssize_t got;
  do {
    got = read(fd, into, length);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool double_capacity(SecretBuffer& buffer, size_t used) {
  const size_t doubled = buffer.capacity() * 2;
  if (doubled > INT32_MAX) return false;
  return buffer.grow(used, doubled);
}

}  // namespace

ReadResult read_secret(int fd, SecretBuffer& buffer, WhenFull when_full, size_t* used) {
  *used = 0;
  for (;;) {
    if (*used == buffer.capacity()) {
      if (when_full == WhenFull::kStop) return ReadResult::kRead;
      // The byte that proves more input is coming passes through this frame: it is
      // wiped here whatever happens to the growth.
      unsigned char next = 0;
      ssize_t got = read_retrying(fd, &next, 1);
      if (got < 0) return ReadResult::kReadError;
      if (got == 0) return ReadResult::kRead;
      bool grown = double_capacity(buffer, *used);
      if (grown) buffer.data()[(*used)++] = next;
      explicit_bzero(&next, sizeof next);
      if (!grown) return ReadResult::kOutOfMemory;
      continue;
    }
    ssize_t got = read_retrying(fd, buffer.data() + *used, buffer.capacity() - *used);
    if (got < 0) return ReadResult::kReadError;
    if (got == 0) return ReadResult::kRead;
    *used += static_cast<size_t>(got);
  }
}
