// Reading and writing rules of the whiteboard protocol's JSON (internal to the controller).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace quira::wbjson {

using json = nlohmann::json;

// The parser and the serialiser are instantiated once, in WbJson.cpp, rather than in every file
// that reads or writes a message.

// A whole JSON text (no comments); malformed text throws json::parse_error.
json parse(const std::string& text);
// Compact, sorted keys, UTF-8 unescaped; text that is not valid UTF-8 throws.
std::string dump(const json& j);
// As dump, but text that is not valid UTF-8 is written with replacement characters (for logs).
std::string dumpForLog(const json& j);

// A float cut towards zero; a value beyond 64 bits throws (a peer may send 1e300).
inline std::int64_t truncated(double v) {
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) throw std::out_of_range("number out of range");
  return static_cast<std::int64_t>(v);
}

// Any JSON number (fraction cut towards zero) or a boolean.
inline std::int32_t i32(const json& j) {
  if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
  if (!j.is_number()) throw std::invalid_argument("type must be number, but is " + std::string(j.type_name()));
  if (j.is_number_float()) return static_cast<std::int32_t>(truncated(j.get<double>()));
  return static_cast<std::int32_t>(j.get<std::int64_t>());
}
inline std::uint32_t u32(const json& j) {
  if (j.is_boolean()) return j.get<bool>() ? 1u : 0u;
  if (!j.is_number()) throw std::invalid_argument("type must be number, but is " + std::string(j.type_name()));
  if (j.is_number_float()) return static_cast<std::uint32_t>(truncated(j.get<double>()));
  if (j.is_number_unsigned()) return static_cast<std::uint32_t>(j.get<std::uint64_t>());
  return static_cast<std::uint32_t>(j.get<std::int64_t>());
}
inline float f32(const json& j) {
  if (j.is_boolean()) return j.get<bool>() ? 1.f : 0.f;
  if (!j.is_number()) throw std::invalid_argument("type must be number, but is " + std::string(j.type_name()));
  return static_cast<float>(j.get<double>());
}
inline double f64(const json& j) {
  if (j.is_boolean()) return j.get<bool>() ? 1.0 : 0.0;
  if (!j.is_number()) throw std::invalid_argument("type must be number, but is " + std::string(j.type_name()));
  return j.get<double>();
}
// JSON numbers only.
inline std::uint64_t u64(const json& j) {
  if (!j.is_number()) throw std::invalid_argument("type must be number, but is " + std::string(j.type_name()));
  if (j.is_number_float()) {
    const double v = j.get<double>();
    if (!(v > -1.0 && v < 18446744073709551616.0)) throw std::out_of_range("number out of range");
    return static_cast<std::uint64_t>(v);
  }
  return j.get<std::uint64_t>();
}
inline bool boolean(const json& j) {
  if (!j.is_boolean()) throw std::invalid_argument("type must be boolean, but is " + std::string(j.type_name()));
  return j.get<bool>();
}
inline const std::string& str(const json& j) {
  if (!j.is_string()) throw std::invalid_argument("type must be string, but is " + std::string(j.type_name()));
  return j.get_ref<const std::string&>();
}
// A decimal id as strtoull reads it; no digits or a value beyond 64 bits throws.
inline std::uint64_t decimal(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(begin, &end, 10);
  if (end == begin) throw std::invalid_argument("not a decimal number: " + text);
  if (errno == ERANGE) throw std::out_of_range("decimal number out of range: " + text);
  return v;
}
inline std::uint64_t decimalOf(const json& j) { return decimal(str(j)); }

}  // namespace quira::wbjson
