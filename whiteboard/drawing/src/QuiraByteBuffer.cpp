#include "quira/QuiraByteBuffer.h"

#include <cstring>
#include <type_traits>

#include "quira/QuiraLogWriter.h"

namespace quira {

QuiraByteBuffer::QuiraByteBuffer(std::uint32_t capacity)
    : data_(new std::uint8_t[capacity]), capacity_(capacity) {}

QuiraByteBuffer::QuiraByteBuffer(std::uint8_t* block, std::uint32_t capacity)
    : data_(block), capacity_(capacity), borrowed_(true) {}

QuiraByteBuffer::~QuiraByteBuffer() {
  if (!borrowed_) delete[] data_;
}

bool QuiraByteBuffer::reset(std::uint32_t n) {
  if (borrowed_) return false;
  if (data_ == nullptr || capacity_ < n) {
    delete[] data_;
    data_ = new std::uint8_t[n];
    capacity_ = n;
  }
  position_ = 0;
  return true;
}

bool QuiraByteBuffer::read(void* destination, std::uint32_t n) {
  if (destination == nullptr) {
    QUIRA_LOG(1, "QuiraByteBuffer::read invalid param data, this = " << this);
    return false;
  }
  if (!fits(n)) {
    QUIRA_LOG(2, "QuiraByteBuffer::read buffer full, this = " << this);
    return false;
  }
  if (n > 0) std::memcpy(destination, data_ + position_, n);
  position_ += n;
  return true;
}

bool QuiraByteBuffer::write(const void* source, std::uint32_t n) {
  if (!fits(n)) {
    QUIRA_LOG(2, "QuiraByteBuffer::write buffer full, this = " << this);
    return false;
  }
  if (n > 0) std::memcpy(data_ + position_, source, n);
  position_ += n;
  return true;
}

template <typename T>
bool QuiraByteBuffer::readBE(T& v) {
  std::uint8_t bytes[sizeof(T)];
  if (!read(bytes, sizeof(T))) return false;
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (std::uint8_t b : bytes) u = static_cast<U>((u << 8) | b);
  v = static_cast<T>(u);
  return true;
}

template <typename T>
bool QuiraByteBuffer::writeBE(T v) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(v);
  std::uint8_t bytes[sizeof(T)];
  for (std::size_t i = sizeof(T); i-- > 0;) {
    bytes[i] = static_cast<std::uint8_t>(u & 0xFF);
    u = static_cast<U>(u >> 8);
  }
  return write(bytes, sizeof(T));
}

bool QuiraByteBuffer::read(std::int8_t& v) { return readBE(v); }
bool QuiraByteBuffer::read(std::uint8_t& v) { return readBE(v); }
bool QuiraByteBuffer::read(std::int16_t& v) { return readBE(v); }
bool QuiraByteBuffer::read(std::uint16_t& v) { return readBE(v); }
bool QuiraByteBuffer::read(std::int32_t& v) { return readBE(v); }
bool QuiraByteBuffer::read(std::uint32_t& v) { return readBE(v); }
bool QuiraByteBuffer::read(std::int64_t& v) { return readBE(v); }
bool QuiraByteBuffer::read(std::uint64_t& v) { return readBE(v); }
bool QuiraByteBuffer::write(std::int8_t v) { return writeBE(v); }
bool QuiraByteBuffer::write(std::uint8_t v) { return writeBE(v); }
bool QuiraByteBuffer::write(std::int16_t v) { return writeBE(v); }
bool QuiraByteBuffer::write(std::uint16_t v) { return writeBE(v); }
bool QuiraByteBuffer::write(std::int32_t v) { return writeBE(v); }
bool QuiraByteBuffer::write(std::uint32_t v) { return writeBE(v); }
bool QuiraByteBuffer::write(std::int64_t v) { return writeBE(v); }
bool QuiraByteBuffer::write(std::uint64_t v) { return writeBE(v); }

}  // namespace quira
