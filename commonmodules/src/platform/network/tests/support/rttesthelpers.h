// Shared helpers of the network framework tests: a log capture and small waiting helpers.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "rtlog.h"

// Collects every framework log line while it lives.
class LogCapture {
 public:
  LogCapture() {
    CRTClientLog::Instance().m_LogFunc = [this](int32_t aLevel, uint32_t, const char* aText) {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Lines.emplace_back(aLevel, aText);
    };
  }
  ~LogCapture() { CRTClientLog::Instance().m_LogFunc = nullptr; }
  // Lines containing aText (and aAlso, when given).
  int Count(const std::string& aText, const std::string& aAlso = {}) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (auto& l : m_Lines)
      if (l.second.find(aText) != std::string::npos && l.second.find(aAlso) != std::string::npos) ++n;
    return n;
  }
  int LevelOf(const std::string& aText) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto& l : m_Lines)
      if (l.second.find(aText) != std::string::npos) return l.first;
    return -1;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lines.clear();
  }

 private:
  std::mutex m_Mutex;
  std::vector<std::pair<int, std::string>> m_Lines;
};

// Polls aDone on the real clock for up to aTimeoutMs.
[[nodiscard]] inline bool WaitUntil(const std::function<bool()>& aDone, int aTimeoutMs = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (aDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return aDone();
}

#include "rtthread.h"
#include "rtthreadmanager.h"

// Runs aFunc on aThread and waits for it.
inline RtResult RunOn(CRtThread* aThread, std::function<void()> aFunc) {
  return aThread->GetEventQueue()->SendEvent(new NetworkEvent(std::move(aFunc)));
}
