// SPDX-License-Identifier: MIT
#ifndef COMMON_SECRET_BUFFER_H_
#define COMMON_SECRET_BUFFER_H_

#include <stddef.h>

// Owns a zero-filled block that may hold secret bytes: from the heap, or mapped from
// the kernel when large, so that it can grow without being copied. The whole capacity
// is wiped, with a wipe the compiler may not drop, before the block goes back to the
// allocator: a secret shorter than the block, or one holding zero bytes, is still
// covered. Not copyable, so no second copy escapes the wipe; moving hands over
// the block and wipes whatever the target held before.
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

 private:
  friend bool grow_secret_buffer(SecretBuffer& buffer, size_t used, size_t new_capacity);

  void release();
  // Grows a mapped block by moving its pages. REQUIRES: the block is mapped.
  bool grow_mapped(size_t used, size_t new_capacity);

  unsigned char* bytes_ = nullptr;
  size_t capacity_ = 0;
};

// Replaces `buffer` by a zero-filled one of `new_capacity` bytes holding its first
// `used` bytes; the old block is wiped and freed, or, when mapped, its pages are moved
// and so never copied. Never uses realloc, which would free the old block unwiped.
// Returns false, leaving `buffer` as it was, when the allocation fails.
// REQUIRES: used <= buffer.capacity() <= new_capacity.
bool grow_secret_buffer(SecretBuffer& buffer, size_t used, size_t new_capacity);

#endif  // COMMON_SECRET_BUFFER_H_
