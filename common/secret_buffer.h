// SPDX-License-Identifier: MIT
#ifndef COMMON_SECRET_BUFFER_H_
#define COMMON_SECRET_BUFFER_H_

#include <stddef.h>

// Owns a zero-filled block that may hold secret bytes. The whole capacity is wiped,
// with a wipe the compiler may not drop, before the block goes back to the kernel: a
// secret shorter than the block, or one holding zero bytes, is still covered. Not
// copyable, so no second copy escapes the wipe; moving hands over the block and wipes
// whatever the target held before.
//
// Every block is an anonymous mapping of its own, whole pages that no other data
// shares, locked in memory (mlock) so that it is never written to swap, and left out
// of core dumps (MADV_DONTDUMP). Both are best effort: where the lock limit
// (RLIMIT_MEMLOCK) forbids more, the block works as before, unlocked, and nothing is
// reported. Locks belong to pages, not to blocks, and the heap packs several blocks
// into one page: unlocking (or unmapping) a heap block would unlock its neighbour's
// page too, a live secret among them. Own pages make the lock a block's alone, and
// let a block grow by moving its pages (mremap), which leaves no copy behind, where
// realloc may copy and free the old block unwiped.
//
// Every live block is known to wipe_all_secret_buffers, for the ways out of the
// process that run no destructor.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  // Allocates `capacity` zero-filled bytes; ok() is false when that fails.
  explicit SecretBuffer(size_t capacity);
  ~SecretBuffer();

  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;

  bool ok() const { return bytes_ != nullptr; }
  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }
  size_t capacity() const { return capacity_; }

  // Grows to a zero-filled block of `new_capacity` bytes holding the first `used` bytes,
  // by moving the block's pages, so that the bytes are never copied. Returns false,
  // leaving the buffer as it was, when the allocation fails.
  // REQUIRES: used <= capacity() <= new_capacity.
  bool grow(size_t used, size_t new_capacity);

 private:
  void release();

  unsigned char* bytes_ = nullptr;
  size_t capacity_ = 0;
};

// Wipes the whole capacity of every block still alive, and leaves them mapped. For a
// process that is about to end without unwinding: the blocks must not be used again.
void wipe_all_secret_buffers();

// Doubles the capacity, holding the first `used` bytes, but to no more than `limit`:
// the last step grows to `limit` itself. Returns false, leaving the buffer as it was,
// when it already holds `limit` bytes or the growth fails.
bool double_capacity(SecretBuffer& buffer, size_t used, size_t limit);

// What read_secret does once the buffer is full.
enum class WhenFull {
  kStop,  // the buffer holds all that is wanted: read no further
  kGrow,  // double the capacity, but only once another byte has actually arrived
};

enum class ReadResult { kRead, kOutOfMemory, kReadError };

// Reads `fd` with read(2) straight into `buffer` from its start: to the end of input,
// or with kStop until the buffer is full, whichever comes first, waiting while a
// non-blocking `fd` has nothing yet. read(2) rather than stdio, whose buffer would
// keep a copy that nothing wipes. Growing only for a byte that has arrived means
// input that exactly fills the buffer never asks for more memory. Lengths travel as
// int32 beside the buffer, so the last growth stops at INT32_MAX bytes, and more input
// than that is kOutOfMemory. Stores the number of bytes read in *used whatever the
// result; after kReadError, errno says why.
// REQUIRES: with kGrow, a capacity above zero.
ReadResult read_secret(int fd, SecretBuffer& buffer, WhenFull when_full, size_t* used);

// Makes the process non-dumpable (PR_SET_DUMPABLE 0): no core dump, and no ptrace or
// /proc/PID/mem for other processes of the same user. A process that cannot protect
// itself must not take a secret in: returns false, after writing "Error making the
// process non-dumpable: REASON" to standard error, when the kernel refuses. Call it
// before any secret is in memory.
bool make_process_non_dumpable();

#endif  // COMMON_SECRET_BUFFER_H_
