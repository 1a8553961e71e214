// The session and registration functions, and the exported test control.
#include "sk_internal.h"

using namespace sessionkit::detail;

extern "C" {

mc_handle mc_new_controlSignal(void) { return newSession(); }

int mc_set_eventCallBack(mc_handle h, const EventCallBackTable* table, void* user) {
  return registerTable(h, table, user, nullptr, nullptr, false);
}

int mc_setLogCallBck(mc_handle h, const mc_log_callback* log, void* user) {
  return registerTable(h, nullptr, nullptr, log, user, true);
}

}  // extern "C"

namespace sessionkit::detail::simimpl {
void configure(const sim::Settings& s);
sim::Settings settings();
void reset();
std::vector<sim::Call> calls(mc_handle h);
void clearCalls();
void setNextResult(std::string_view fn, int64_t result);
void setNextAnswer(std::string_view fn, std::string bytes);
bool inject(mc_handle h, Item item, int delayMs);
void injectLog(mc_handle h, bool* ok, std::string level, std::string message);
void refuseToken(const std::string& token);
bool setUserValue(mc_handle h, void* user);
void setHost(const std::string& meetingId, uint64_t userId);
void scriptWordCheck(const std::string& text, int delayMs, int invalidWords);
void setRoomConfig(const std::string& meetingId, const std::string& json);
void addDocument(const std::string& meetingId, const std::string& code, const std::string& name);
sim::SessionInfo session(mc_handle h);
int openSessions();
uint64_t hostOf(const std::string& meetingId);
std::vector<uint64_t> membersOf(const std::string& meetingId);
std::string roomConfig(const std::string& meetingId);
std::vector<std::string> logLines();
}  // namespace sessionkit::detail::simimpl

namespace sessionkit::sim {

namespace impl = detail::simimpl;

void configure(const Settings& settings) { impl::configure(settings); }
Settings settings() { return impl::settings(); }
void reset() { impl::reset(); }
std::vector<Call> calls(mc_handle handle) { return impl::calls(handle); }
int countCalls(std::string_view fn, mc_handle handle) {
  int n = 0;
  for (const auto& c : impl::calls(handle)) n += c.fn == fn;
  return n;
}
void clearCalls() { impl::clearCalls(); }
void setNextResult(std::string_view fn, int64_t result) { impl::setNextResult(fn, result); }
void setNextAnswer(std::string_view fn, std::string bytes) { impl::setNextAnswer(fn, std::move(bytes)); }
bool inject(mc_handle handle, int entry, std::vector<Value> values, int delayMs) {
  if (entry < 0 || entry > 75) return false;
  if (detail::entryLayout(entry) && !detail::valuesFit(entry, values)) return false;
  if (!detail::entryLayout(entry) && !values.empty()) return false;
  return impl::inject(handle, detail::Item{entry, std::move(values), {}, {}}, delayMs);
}
bool injectLog(mc_handle handle, std::string level, std::string message) {
  bool ok = false;
  impl::injectLog(handle, &ok, std::move(level), std::move(message));
  return ok;
}
void refuseToken(const std::string& token) { impl::refuseToken(token); }
bool setUserValue(mc_handle handle, void* user) { return impl::setUserValue(handle, user); }
void setHost(const std::string& meetingId, uint64_t userId) { impl::setHost(meetingId, userId); }
void scriptWordCheck(const std::string& text, int delayMs, int invalidWords) { impl::scriptWordCheck(text, delayMs, invalidWords); }
void setRoomConfig(const std::string& meetingId, const std::string& json) { impl::setRoomConfig(meetingId, json); }
void addDocument(const std::string& meetingId, const std::string& docCode, const std::string& name) {
  impl::addDocument(meetingId, docCode, name);
}
SessionInfo session(mc_handle handle) { return impl::session(handle); }
int openSessions() { return impl::openSessions(); }
uint64_t hostOf(const std::string& meetingId) { return impl::hostOf(meetingId); }
std::vector<uint64_t> membersOf(const std::string& meetingId) { return impl::membersOf(meetingId); }
std::string roomConfig(const std::string& meetingId) { return impl::roomConfig(meetingId); }
std::vector<std::string> logLines() { return impl::logLines(); }

}  // namespace sessionkit::sim
