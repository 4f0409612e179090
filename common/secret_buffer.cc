// SPDX-License-Identifier: MIT
#include "common/secret_buffer.h"

#include <stdlib.h>
#include <string.h>

SecretBuffer::SecretBuffer(size_t capacity) {
  // calloc(0) may legitimately return NULL; a one-byte block keeps ok() meaningful.
  bytes_ = static_cast<unsigned char*>(calloc(capacity > 0 ? capacity : 1, 1));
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
  free(bytes_);
  bytes_ = nullptr;
  capacity_ = 0;
}

bool grow_secret_buffer(SecretBuffer& buffer, size_t used, size_t new_capacity) {
  SecretBuffer larger(new_capacity);
  if (!larger.ok()) return false;
  if (used > 0) memcpy(larger.data(), buffer.data(), used);
  buffer = static_cast<SecretBuffer&&>(larger);
  return true;
}
