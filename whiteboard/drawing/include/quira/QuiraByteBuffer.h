// A fixed-size block of bytes with one cursor for reading and writing; integers are big-endian.
// It never grows: an operation that would run past the end fails whole and leaves the cursor.
#pragma once

#include <cstdint>

namespace quira {

class QuiraByteBuffer {
public:
  explicit QuiraByteBuffer(std::uint32_t capacity);
  // Wraps the caller's block; it is never freed or replaced here.
  QuiraByteBuffer(std::uint8_t* block, std::uint32_t capacity);
  ~QuiraByteBuffer();
  QuiraByteBuffer(const QuiraByteBuffer&) = delete;
  QuiraByteBuffer& operator=(const QuiraByteBuffer&) = delete;

  // Makes room for n bytes and rewinds; a borrowed block refuses.
  bool reset(std::uint32_t n);

  bool read(void* destination, std::uint32_t n);
  bool write(const void* source, std::uint32_t n);

  // A failed typed read leaves its destination as it was.
  bool read(std::int8_t& v);
  bool read(std::uint8_t& v);
  bool read(std::int16_t& v);
  bool read(std::uint16_t& v);
  bool read(std::int32_t& v);
  bool read(std::uint32_t& v);
  bool read(std::int64_t& v);
  bool read(std::uint64_t& v);
  bool write(std::int8_t v);
  bool write(std::uint8_t v);
  bool write(std::int16_t v);
  bool write(std::uint16_t v);
  bool write(std::int32_t v);
  bool write(std::uint32_t v);
  bool write(std::int64_t v);
  bool write(std::uint64_t v);

  // Read directly by the owner: after writing, the packed bytes and their count.
  std::uint8_t* data_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t position_ = 0;
  bool borrowed_ = false;

private:
  bool fits(std::uint32_t n) const { return n <= capacity_ - position_; }
  template <typename T>
  bool readBE(T& v);
  template <typename T>
  bool writeBE(T v);
};

}  // namespace quira
