#include "tracekit/trace_kit.h"

#include <deque>
#include <mutex>

namespace trace_kit {
namespace utils {

void ObjectNode::SetInt32(const std::string& key, int32_t v) { fields_[key] = v; }
void ObjectNode::SetInt64(const std::string& key, int64_t v) { fields_[key] = v; }
void ObjectNode::SetString(const std::string& key, const std::string& v) { fields_[key] = v; }
void ObjectNode::SetObject(const std::string& key, const ObjectNode& v) { fields_[key] = v; }

int64_t ObjectNode::intOf(const std::string& key) const {
  auto it = fields_.find(key);
  if (it == fields_.end()) return 0;
  if (auto* p = std::get_if<int32_t>(&it->second)) return *p;
  if (auto* p = std::get_if<int64_t>(&it->second)) return *p;
  return 0;
}

std::string ObjectNode::textOf(const std::string& key) const {
  auto it = fields_.find(key);
  if (it == fields_.end()) return {};
  if (auto* p = std::get_if<std::string>(&it->second)) return *p;
  return {};
}

const ObjectNode* ObjectNode::objectOf(const std::string& key) const {
  auto it = fields_.find(key);
  if (it == fields_.end()) return nullptr;
  return std::get_if<ObjectNode>(&it->second);
}

}  // namespace utils

namespace {
struct State {
  std::mutex mu;
  bool on = false;
  int initResult = 0;
  int inits = 0;
  int shutdowns = 0;
  std::string config;
  std::string language;
  // The newest kKeptEvents of each kind: the library runs for the process's life.
  std::deque<testing::RecordedEvent> events;
  std::deque<std::string> h5;
};

template <class T>
void Keep(std::deque<T>& kept, T item) {
  kept.push_back(std::move(item));
  if (kept.size() > testing::kKeptEvents) kept.pop_front();
}
State& state() {
  static State s;
  return s;
}
}  // namespace

namespace testing {
std::vector<RecordedEvent> events() {
  std::lock_guard lk(state().mu);
  return {state().events.begin(), state().events.end()};
}
std::vector<std::string> h5Events() {
  std::lock_guard lk(state().mu);
  return {state().h5.begin(), state().h5.end()};
}
std::string language() {
  std::lock_guard lk(state().mu);
  return state().language;
}
std::string configText() {
  std::lock_guard lk(state().mu);
  return state().config;
}
int initCount() {
  std::lock_guard lk(state().mu);
  return state().inits;
}
int shutdownCount() {
  std::lock_guard lk(state().mu);
  return state().shutdowns;
}
void setInitResult(int result) {
  std::lock_guard lk(state().mu);
  state().initResult = result;
}
void reset() {
  std::lock_guard lk(state().mu);
  State& s = state();
  s.on = false;
  s.initResult = 0;
  s.inits = s.shutdowns = 0;
  s.config.clear();
  s.language.clear();
  s.events.clear();
  s.h5.clear();
}
}  // namespace testing
}  // namespace trace_kit

using trace_kit::Keep;
using trace_kit::state;

int TraceKit::Init(const std::string& configText) {
  std::lock_guard lk(state().mu);
  auto& s = state();
  ++s.inits;
  s.config = configText;
  if (s.initResult != 0) return s.initResult;
  s.on = true;
  return 0;
}

void TraceKit::Shutdown() {
  std::lock_guard lk(state().mu);
  ++state().shutdowns;
  state().on = false;
}

void TraceKit::SetLanguage(const std::string& code) {
  std::lock_guard lk(state().mu);
  state().language = code;
}

int TraceKit::AddEvent(const std::string& name, const trace_kit::utils::ObjectNode& node) {
  std::lock_guard lk(state().mu);
  if (!state().on) return -1;
  Keep(state().events, trace_kit::testing::RecordedEvent{name, node});
  return 0;
}

int TraceKit::AddH5Event(const std::string& json) {
  std::lock_guard lk(state().mu);
  if (!state().on) return -1;
  Keep(state().h5, std::string(json));
  return 0;
}
