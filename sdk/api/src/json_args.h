// Typed reads of the JSON a host hands to a command. Every command reads its fields through here,
// so no field of the wrong type reaches a jsoncpp accessor that throws out of an export.
//
// A missing field (or JSON null) reads as the type's default. A field of another type, a number
// out of the type's range, or fields read from a value that is not an object, fail the read: the
// reader keeps the first failing field's name and the command answers its error.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace qevapi {

// Parses a host's text; false for a text that is not JSON or nests too deep for the reader.
bool ParseHostJson(const std::string& text, Json::Value& out);

class JsonArgs {
 public:
  explicit JsonArgs(const Json::Value& v) : v_(v) {}

  std::string Str(const char* key) { return Read(key, Json::stringValue) ? Field(key).asString() : std::string(); }
  bool Bool(const char* key) { return Read(key, Json::booleanValue) && Field(key).asBool(); }
  int Int(const char* key) { return Read(key, Json::intValue) ? Field(key).asInt() : 0; }
  unsigned UInt(const char* key) { return Read(key, Json::uintValue) ? Field(key).asUInt() : 0u; }
  int64_t Int64(const char* key) {
    const Json::Value& f = Field(key);
    // jsoncpp has no int64 check of its own: a whole number that fits, or a real inside the range.
    const bool fits = f.isNull() || f.isBool() || f.isInt64() ||
                      (f.isDouble() && f.asDouble() >= -9223372036854775808.0 && f.asDouble() < 9223372036854775808.0);
    if (!Check(key, fits)) return 0;
    return f.asInt64();
  }
  // A nested object's reader; a missing field gives an empty one, another type fails.
  JsonArgs Object(const char* key) {
    const Json::Value& f = Field(key);
    if (!Check(key, f.isNull() || f.isObject())) return JsonArgs(Null());
    JsonArgs nested(f);
    nested.parent_ = this;
    return nested;
  }
  bool Has(const char* key) const { return !Field(key).isNull(); }
  bool IsString(const char* key) const { return Field(key).isString(); }

  bool ok() const { return failed_.empty(); }
  // The first field that failed, or "(not an object)".
  const std::string& failed() const { return failed_; }

 private:
  static const Json::Value& Null() {
    static const Json::Value null;
    return null;
  }
  const Json::Value& Field(const char* key) const {
    return v_.isObject() ? v_[key] : Null();
  }
  bool Read(const char* key, Json::ValueType type) { return Check(key, Field(key).isConvertibleTo(type)); }
  bool Check(const char* key, bool fine) {
    if (!v_.isNull() && !v_.isObject()) fine = false, key = "(not an object)";
    if (!fine) Fail(key);
    return fine;
  }
  void Fail(const std::string& key) {
    if (failed_.empty()) failed_ = key;
    if (parent_) parent_->Fail(key);
  }

  const Json::Value& v_;
  JsonArgs* parent_ = nullptr;
  std::string failed_;
};

}  // namespace qevapi
