// Event-log library stand-in: the newest statistics events kept in memory for tests; no upload.
//
// Threading: every function may be called from any thread (one internal lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace trace_kit {
namespace utils {

class ObjectNode {
 public:
  using Value = std::variant<int32_t, int64_t, std::string, ObjectNode>;

  void SetInt32(const std::string& key, int32_t v);
  void SetInt64(const std::string& key, int64_t v);
  void SetString(const std::string& key, const std::string& v);
  void SetObject(const std::string& key, const ObjectNode& v);

  // Read side (tests and the recorder).
  const std::map<std::string, Value>& fields() const { return fields_; }
  bool has(const std::string& key) const { return fields_.count(key) != 0; }
  int64_t intOf(const std::string& key) const;          // 0 when absent or not a number
  std::string textOf(const std::string& key) const;     // empty when absent or not a text
  const ObjectNode* objectOf(const std::string& key) const;

 private:
  std::map<std::string, Value> fields_;
};

}  // namespace utils

namespace testing {

// How many events, and how many H5 texts, stay readable: the newest ones; older ones are dropped.
constexpr size_t kKeptEvents = 4096;

struct RecordedEvent {
  std::string name;
  utils::ObjectNode node;
};

std::vector<RecordedEvent> events();
std::vector<std::string> h5Events();
std::string language();
std::string configText();
int initCount();
int shutdownCount();
void setInitResult(int result);  // default 0
void reset();

}  // namespace testing
}  // namespace trace_kit

class TraceKit {
 public:
  // 0 on success; the library is then on until Shutdown.
  static int Init(const std::string& configText);
  static void Shutdown();
  static void SetLanguage(const std::string& code);
  // 0 when recorded, -1 while the library is off.
  static int AddEvent(const std::string& name, const trace_kit::utils::ObjectNode& node);
  static int AddH5Event(const std::string& json);
};

#pragma GCC visibility pop
