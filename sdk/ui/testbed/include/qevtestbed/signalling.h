// The service hub connected to the simulated signalling server, and the requests it sent there.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "qevsdk/qev_meeting_engine.h"
#include "qevtestbed/mock_engine_event.h"
#include "sessionkit/sk_sim.h"

namespace qevtestbed {

// Connects the hub as `user` of `room` and waits with `wait` until it is connected and has its
// meeting configuration (the last event of a connect); the hub is left without a handler. An open
// session is closed first.
inline bool ConnectHub(Halvora::qevMeetingEngine* hub, const std::string& room, const std::string& user,
                       const std::function<bool(const std::function<bool()>&)>& wait) {
  testing::NiceMock<MockMeetingEngineEvent> connecting;
  bool connected = false, configured = false;
  ON_CALL(connecting, OnConnectedStateChanged(0, std::string("signal connected")))
      .WillByDefault([&](int, std::string) { connected = true; });
  ON_CALL(connecting, OnMeetingConfigUpdate(testing::_)).WillByDefault([&](std::string) { configured = true; });
  hub->SetEventHandler(&connecting);
  hub->CloseConnect();
  hub->Init(true, false);
  hub->Connect2WSS(room.c_str(), user.c_str(), "wss://signal.test/ws", "token-1");
  const bool ok = wait([&] { return connected && configured; });
  hub->SetEventHandler(nullptr);
  return ok;
}

// The arguments of every call of one signalling function so far, in order.
inline std::vector<std::string> SentArguments(const std::string& fn) {
  std::vector<std::string> out;
  for (const auto& c : sessionkit::sim::calls())
    if (c.fn == fn) out.push_back(c.args);
  return out;
}

}  // namespace qevtestbed
