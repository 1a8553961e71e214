// Fixture of the signalling wrapper tests: a wrapper over the simulated library, a recording
// receiver and the SDK log captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qevsdk/common_info.h"
#include "qevsdk/qev_websocket_wraper.h"
#include "qevsdk/sdk_log.h"
#include "qevtestbed/recording_callback.h"
#include "sessionkit/sk_sim.h"

namespace servicetest {

using namespace std::chrono_literals;

// Polls a condition until it holds or the time runs out (a bound on a hang, not a measure).
[[nodiscard]] inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

// The wrapper's lines of the SDK log as "<function>|<text>".
class LogCapture {
 public:
  LogCapture() {
    qevlog::SetCapture([this](qevlog::Severity s, const std::string& line) {
      const auto open = line.find("] [");
      if (open == std::string::npos) return;
      const auto at = line.find('@', open);
      const auto close = line.find("] ", at);
      if (at == std::string::npos || close == std::string::npos) return;
      std::lock_guard lock(mu_);
      lines_.push_back(line.substr(open + 3, at - open - 3) + "|" + line.substr(close + 2));
      severities_.push_back(s);
    });
  }
  ~LogCapture() { qevlog::SetCapture(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Lines of functions that start with `prefix`.
  std::vector<std::string> linesOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  bool has(const std::string& line) {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }
  qevlog::Severity severityOf(const std::string& line) {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == line) return severities_[i];
    return qevlog::none;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
    severities_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<qevlog::Severity> severities_;
};

class WraperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sessionkit::sim::reset();
    auto ci = CommonInfo::GetInstance();
    ci->SetAtomSdkMode(0);
    ci->SetProxyInfo(nullptr);
    ci->SetDialType(0);
    ci->SetDialCode("");
    ci->SetServerTimeStamp(0);
    wraper.RegisterCallBack(&receiver);
  }
  // Sessions end before the wrapper they call back into.
  void TearDown() override {
    sessionkit::sim::reset();
    CommonInfo::GetInstance()->SetAtomSdkMode(0);
    CommonInfo::GetInstance()->SetProxyInfo(nullptr);
  }

  mc_handle handle() { return lastHandle(); }
  static mc_handle lastHandle() {
    mc_handle h = 0;
    for (const auto& c : sessionkit::sim::calls())
      if (c.fn == "mc_setLocalCameraMicrophoneStatus") h = c.handle;
    return h;
  }
  // Init and connect; true once the receiver saw the connection.
  bool connect(const std::string& user = "7", const std::string& room = "wraper-room") { return connect(wraper, user, room); }
  bool connect(qevWebsocketWraper& w, const std::string& user = "7", const std::string& room = "wraper-room") {
    w.RegisterCallBack(&receiver);
    w.Init(true, false);
    w.Connect2WSS(room.c_str(), user.c_str(), "wss://signal.test/ws", "token-1");
    return eventually([&] {
      for (const auto& l : receiver.lines())
        if (l == "OnConnectSuccess()") return true;
      return false;
    });
  }
  // Everything the receiver got up to now; an injected marker behind it ends the wait. A marker
  // that cannot be sent or never arrives fails the test: what came before it is unknown.
  std::vector<std::string> drain() {
    const std::string marker = "OnRequestFailed(-77, \"marker\")";
    if (!sessionkit::sim::inject(handle(), 64, {int64_t{-77}, std::string("marker")})) {
      ADD_FAILURE() << "drain: no session to send the marker through";
      return {"<no session>"};
    }
    if (!eventually([&] {
          for (const auto& l : receiver.lines())
            if (l == marker) return true;
          return false;
        })) {
      ADD_FAILURE() << "drain: the marker never reached the receiver; it got "
                    << ::testing::PrintToString(receiver.lines());
      return {"<time-out>"};
    }
    auto lines = receiver.lines();
    receiver.clear();
    lines.erase(std::find(lines.begin(), lines.end(), marker));
    return lines;
  }

  LogCapture log;
  RecordingCallBack receiver;
  qevWebsocketWraper wraper;
};

}  // namespace servicetest
