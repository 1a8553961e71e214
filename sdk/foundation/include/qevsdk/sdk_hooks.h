// Seams through which the foundation reaches the layers built on it (the engine wrapper, the
// service hub, the beauty worker). The SDK registers them at start; without a hook the foundation
// answers the documented fallback, so it runs and tests alone.
//
// Threading: Set* at start-up, before other threads use the foundation; Get* from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvortc {
class OrvoMeeting;
}

class BeautyEffectWorker;

namespace qev::sdk {

struct Hooks {
  // The engine wrapper (run on the UI thread by the caller).
  std::function<int(const std::string& id)> setAudioRecordDevice;
  std::function<int(const std::string& id)> setAudioPlayoutDevice;
  std::function<int(int streamId, const std::string& id)> setVideoCaptureDevice;
  std::function<bool()> inMeeting;                   // meeting state 2 until 7 or 8
  std::function<orvortc::OrvoMeeting*()> meeting;    // the meeting object, may be null
  // The service hub.
  std::function<int()> onlineCount;                  // fallback 0
  std::function<std::string()> recordInfoJson;       // fallback ""
  // The beauty worker: creates a started worker; `destroy` stops and deletes it.
  std::function<BeautyEffectWorker*()> createBeautyWorker;
  std::function<void(BeautyEffectWorker*)> destroyBeautyWorker;
};

// Replaces the hooks (empty members mean "none").
void SetHooks(Hooks hooks);
Hooks GetHooks();

}  // namespace qev::sdk
