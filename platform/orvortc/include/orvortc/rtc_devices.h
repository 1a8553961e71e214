// Engine objects handed out unchanged by the meeting core: device managers, the render binding and
// the screen-source (capture controller) object.
//
// Threading: every operation may be called from any thread; enumerations call their callback
// synchronously on the caller's thread, once per item, before returning. The objects belong to the
// engine and end with it; callers never free them.
#pragma once

#include <cstdint>

#include "orvortc/rtc_types.h"

#pragma GCC visibility push(default)

namespace orvortc {

inline constexpr int kDeviceIdSize = 256;  // device ids are at most 255 characters
inline constexpr int kSoundFileSize = 1024;

class IAudioDeviceManager {
 public:
  virtual void enumRecordingDevices(DeviceEnumCallback cb, void* ctx) = 0;
  virtual void enumPlayoutDevices(DeviceEnumCallback cb, void* ctx) = 0;
  virtual int setRecordingDevice(const char id[kDeviceIdSize]) = 0;
  virtual int selectDefaultRecordingDevice() = 0;
  virtual void getRecordingDevice(char buf[kDeviceIdSize]) = 0;
  virtual int setPlayoutDevice(const char id[kDeviceIdSize]) = 0;
  virtual int selectDefaultPlayoutDevice() = 0;
  virtual void getPlayoutDevice(char buf[kDeviceIdSize]) = 0;
  virtual void setPlayoutVolume(int volume) = 0;
  virtual int getPlayoutVolume(int* volume) = 0;
  virtual int muteRecordingDevice(bool mute) = 0;
  virtual int startPlayoutTest(const char id[kDeviceIdSize], const char soundFile[kSoundFileSize]) = 0;
  virtual int stopPlayoutTest() = 0;
  virtual int startRecordingTest(const char id[kDeviceIdSize]) = 0;
  virtual int stopRecordingTest() = 0;
  virtual int getPlayoutLevel(int* level) = 0;    // returns the level, 0-32767
  virtual int getRecordingLevel(int* level) = 0;  // returns the level, 0-32767
  virtual int mutePlayoutDevice(bool mute) = 0;
  virtual ~IAudioDeviceManager() = default;
};

class IVideoDeviceManager {
 public:
  virtual void enumCaptureDevices(DeviceEnumCallback cb, void* ctx) = 0;
  virtual void getCurrentCaptureDevice(char buf[kDeviceIdSize]) = 0;
  // Frames of the camera arrive on `sink` on a render thread until stopPreview; `sink` must
  // outlive the preview.
  virtual int startPreview(const char id[kDeviceIdSize], RtcRenderSink* sink, int profileType) = 0;
  virtual void stopPreview(const char id[kDeviceIdSize]) = 0;
  virtual ~IVideoDeviceManager() = default;
};

// Binds a user's stream to a window handle for the engine's own rendering.
class IRenderBinding {
 public:
  virtual int bind(uint64_t userId, int streamId, void* window, const VideoRenderOption* opt) = 0;
  virtual int unbind(uint64_t userId, int streamId, void* window) = 0;  // -8: no such binding
  virtual ~IRenderBinding() = default;
};

// Screen-source object of the sharing: the capture controller operations, then the enumerations
// and the window registration pair.
class IScreenSource {
 public:
  virtual void setFilterSelfApp(bool filter) = 0;
  virtual void setFilterWindows(bool filter) = 0;
  virtual void setControllerFlag(bool flag) = 0;
  virtual int setSource(intptr_t sourceId, int sourceType) = 0;
  virtual void enumDisplays(ScreenSourceEnumCallback cb, void* ctx) = 0;      // id = monitor
  virtual void enumApplications(ScreenSourceEnumCallback cb, void* ctx) = 0;  // id = process id
  virtual void enumWindows(ScreenSourceEnumCallback cb, void* ctx) = 0;       // id = window
  virtual int addWindow(intptr_t window) = 0;
  virtual int removeWindow(intptr_t window) = 0;
  virtual ~IScreenSource() = default;
};

// Source types of IScreenSource::setSource: the engine wrapper's own numbering, which the
// share-source chooser hands through unchanged.
inline constexpr int kScreenSourceDisplay = 0;      // id = monitor
inline constexpr int kScreenSourceApplication = 1;  // id = process id
inline constexpr int kScreenSourceWindow = 2;       // id = window

}  // namespace orvortc

#pragma GCC visibility pop
