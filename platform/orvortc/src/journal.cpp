// Call log, programmed results and the engine log.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "sim_internal.h"

namespace orvortc::simimpl {
namespace {

constexpr size_t kMaxCalls = 200000;
constexpr size_t kMaxLogLines = 4000;

struct Journal {
  std::mutex mu;
  std::deque<sim::Call> calls;
  struct Programmed {
    int engineId;
    std::string op;
    int result;
  };
  std::vector<Programmed> programmed;
  std::deque<std::string> logTail;
  bool fileActive = false;
  FILE* file = nullptr;
};

Journal& journal() {
  static Journal* j = new Journal;  // lives until exit: engine threads may log late
  return *j;
}

std::filesystem::path logFolder() {
  if (const char* dir = std::getenv("ORVO_LOG_DIR"); dir && *dir) return dir;
  std::filesystem::path base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local/share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "Temp/orvo_logs";
}

}  // namespace

void recordCall(int engineId, std::string op, std::string args) {
  auto& j = journal();
  std::lock_guard lock(j.mu);
  if (j.calls.size() >= kMaxCalls) j.calls.pop_front();
  j.calls.push_back(sim::Call{engineId, std::move(op), std::move(args)});
}

bool takeProgrammed(int engineId, std::string_view op, int* result) {
  auto& j = journal();
  std::lock_guard lock(j.mu);
  for (auto it = j.programmed.begin(); it != j.programmed.end(); ++it) {
    if (it->op == op && (it->engineId == 0 || it->engineId == engineId)) {
      *result = it->result;
      j.programmed.erase(it);
      return true;
    }
  }
  return false;
}

void setLogFolderActive() {
  auto& j = journal();
  std::lock_guard lock(j.mu);
  j.fileActive = true;
}

std::string safeText(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace orvortc::simimpl

namespace orvortc {

void rtcLog(std::string_view line) {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  if (j.logTail.size() >= simimpl::kMaxLogLines) j.logTail.pop_front();
  j.logTail.emplace_back(line);
  if (j.fileActive && !j.file) {
    std::error_code ec;
    auto folder = simimpl::logFolder();
    std::filesystem::create_directories(folder, ec);
    auto path = folder / ("OrvoMeet_" + std::to_string(::getpid()) + ".log");
    j.file = std::fopen(path.c_str(), "a");
    if (!j.file) j.fileActive = false;  // no folder: keep the in-memory tail only
  }
  if (j.file) {
    std::fprintf(j.file, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(j.file);
  }
}

}  // namespace orvortc

namespace orvortc::sim {

std::vector<Call> calls(int engineId) {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  std::vector<Call> out;
  for (const auto& c : j.calls)
    if (engineId == 0 || c.engineId == engineId) out.push_back(c);
  return out;
}

int countCalls(int engineId, std::string_view op) {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  int n = 0;
  for (const auto& c : j.calls)
    if ((engineId == 0 || c.engineId == engineId) && c.op == op) ++n;
  return n;
}

void clearCalls() {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  j.calls.clear();
}

void setNextResult(std::string_view op, int result, int engineId) {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  j.programmed.push_back({engineId, std::string(op), result});
}

std::vector<std::string> logTail() {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  return {j.logTail.begin(), j.logTail.end()};
}

void clearLogTail() {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  j.logTail.clear();
}

void clearJournalForReset() {
  auto& j = simimpl::journal();
  std::lock_guard lock(j.mu);
  j.calls.clear();
  j.programmed.clear();
  j.logTail.clear();
}

}  // namespace orvortc::sim
