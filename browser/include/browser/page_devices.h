// The meeting SDK's device lists as the settings pages see them: the SDK's list text (meeting
// event 5) read into three lists and their current ids, and the texts built from them for the
// page. The SDK's text is outside input: members of the wrong type count as absent, nothing throws.
//
// Threading: plain values; the main window keeps one set per window on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace client {

struct PageDeviceInfo {
  std::string id;
  std::string name;
  int32_t num = 0;  // the SDK's own figure, passed through
};
using PageDeviceList = std::vector<PageDeviceInfo>;

namespace page_devices {

// Device types as the page and the SDK number them.
enum Type : int {
  kCamera = 1,
  kSpeaker = 2,
  kMicrophone = 3,
};

struct Lists {
  // Never null.
  std::shared_ptr<PageDeviceList> microphones = std::make_shared<PageDeviceList>();
  std::shared_ptr<PageDeviceList> cameras = std::make_shared<PageDeviceList>();
  std::shared_ptr<PageDeviceList> speakers = std::make_shared<PageDeviceList>();
  std::string default_microphone, default_camera, default_speaker;
};

// The SDK's device-list text: false (nothing changed) when it does not parse. Otherwise each list
// is replaced by its array member ("audiodevices", "videodevices", "playoutdevices"; missing or no
// array: empty; elements that are no object are skipped) and each current id present as text
// ("audiodefault", "videodefault", "playoutdefault") replaces the kept one.
bool Parse(const std::string& text, Lists& lists);

// {"deviceList": [{"deviceId", "deviceName", "num"}...], "deviceId": current id} for microphones
// and speakers; empty text for other types.
std::string SelectText(const Lists& lists, int type);
// {"data": {"deviceList": the list's array as styled text, carried as a string}}; empty text for a
// type other than camera, speaker or microphone.
std::string ListAnswer(const Lists& lists, int type);
// The current id of a type; empty for an unknown type.
std::string DefaultId(const Lists& lists, int type);

// A level of 0..32767 as percent, truncated: 16384 -> 50.
int LevelPercent(int32_t level);

}  // namespace page_devices
}  // namespace client
