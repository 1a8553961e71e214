// The model of what is shared: the source the host asked for, the kind of sharing that follows,
// and the published result of the last computation of the window picture (Windows side:
// WindowManagerWin).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jix/region.h"

namespace jix {

enum ShareType : int32_t { kShareNone = 0, kShareScreen = 1, kShareApp = 2, kShareWindow = 3 };
enum CapturerKind : int32_t { kCapturerGdi = 0, kCapturerDxgi = 1, kCapturerWgc = 2, kCapturerMagnifier = 3 };

// Value record; a moved-from record has display -1 and four empty lists.
struct SourceConfig {
  int32_t displayId = -1;
  std::vector<HWND> sharedWindows;
  std::vector<HWND> unsharedWindows;
  std::vector<int32_t> sharedApps;
  std::vector<int32_t> unsharedApps;

  SourceConfig() = default;
  SourceConfig(const SourceConfig&) = default;
  SourceConfig& operator=(const SourceConfig&) = default;
  SourceConfig(SourceConfig&& o) noexcept { *this = std::move(o); }
  SourceConfig& operator=(SourceConfig&& o) noexcept;

  // 0; -3 for an invalid value (null window, the smallest int32 for a process); -10 when already
  // present; -9 when removing a value that is not there. Adding to one list removes the value
  // from its partner list.
  int32_t addSharedWindow(HWND w);
  int32_t removeSharedWindow(HWND w);
  int32_t addUnsharedWindow(HWND w);
  int32_t removeUnsharedWindow(HWND w);
  int32_t addSharedApp(int32_t pid);
  int32_t removeSharedApp(int32_t pid);
  int32_t addUnsharedApp(int32_t pid);
  int32_t removeUnsharedApp(int32_t pid);
};

// 20 bytes to the client: the window handle and its bounding rectangle.
struct WindowRecord {
  uint32_t window = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowRecord&) const = default;
};
static_assert(sizeof(WindowRecord) == 20);

// One computation of the window picture, handed over whole.
struct WindowUpdate {
  Region maskRegion;
  Region secondaryMaskRegion;
  Region sharedRegion;
  Region cropRegion;
  Region appWindowsRegion;
  std::vector<HWND> sharedWindows;
  std::vector<HWND> excludedWindows;
  std::vector<WindowRecord> windowRecords;
  bool layeredWindowSeen = false;
  bool displayChanged = false;

  void clear();
};

class WindowManager {
 public:
  WindowManager() = default;
  virtual ~WindowManager() = default;
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  virtual void update() = 0;
  virtual bool isBlocked() = 0;
  virtual void reset();
  virtual void updateAppsDisplay(WindowUpdate& update);

  int32_t addSharedWindow(HWND w);
  int32_t removeSharedWindow(HWND w);
  int32_t addUnsharedWindow(HWND w);
  int32_t removeUnsharedWindow(HWND w);
  int32_t addSharedApp(int32_t pid);
  int32_t removeSharedApp(int32_t pid);
  int32_t addUnsharedApp(int32_t pid);
  int32_t removeUnsharedApp(int32_t pid);
  int32_t addTransparentWindow(HWND w);
  int32_t removeTransparentWindow(HWND w);
  int32_t addTranslucentWindow(HWND w);
  int32_t removeTranslucentWindow(HWND w);
  void setScreenShareType(int32_t type);  // no lock
  int32_t updateSharedDisplay(int32_t displayId);  // no lock
  int32_t updateSourceConfig(const SourceConfig& config, bool resetConfig);

  std::vector<HWND> getSharedWindows() const;
  std::vector<HWND> getExcludedWindows() const;
  Region getSharedRegion() const;
  Region getMaskRegion() const;
  Region getUncoveredRegion() const;
  std::vector<HWND> getConfigSharedWindows() const;
  std::vector<HWND> getConfigUnsharedWindows() const;
  std::vector<int32_t> getConfigSharedApps() const;
  std::vector<int32_t> getConfigUnsharedApps() const;
  std::vector<HWND> getTransparentWindows() const;
  std::vector<HWND> getTranslucentWindows() const;
  std::vector<WindowRecord> getWindowRecords() const;
  Region getCropRegion() const;

  bool isWindowShared(HWND w);
  // Publishes a finished computation.
  void commitUpdate(WindowUpdate& update);

  // Guards the configuration, the declared lists, the published result and the flags below that
  // other threads clear.
  std::mutex& mutex() const { return lock_; }

  std::atomic<int32_t> shareType{kShareNone};
  std::atomic<int32_t> capturerKind{kCapturerGdi};
  std::atomic<int32_t> sharedDisplayId{-1};
  RECT sourceRect{0, 0, 0, 0};
  Region sourceRegion;
  HWND foregroundSharedWindow = nullptr;
  RECT foregroundSharedRect{0, 0, 0, 0};
  std::atomic<bool> displayDirty{false};
  std::atomic<bool> windowsDirty{true};
  std::atomic<bool> configDirty{true};
  bool firstUpdate = true;
  int64_t lastChangeMs = 0;
  bool sharedRegionChanged = false;
  bool displayChanged = false;         // under mutex()
  bool windowRecordsChanged = false;   // under mutex()
  bool layeredWindowSeen = false;
  std::atomic<bool> animationOff{false};
  std::atomic<bool> cropping{false};
  bool excludedListCut = false;

 protected:
  // Read and written by the computation (capturer thread); the lock covers the copies.
  WindowUpdate pendingUpdate_;
  SourceConfig sourceConfig_;
  SourceConfig workConfig_;
  std::vector<HWND> transparentWindows_, translucentWindows_;
  std::vector<HWND> workTransparentWindows_, workTranslucentWindows_;
  // Published result.
  std::vector<HWND> sharedWindows_, excludedWindows_;
  Region sharedRegion_, maskRegion_, secondaryMaskRegion_, cropRegion_, appWindowsRegion_;
  std::vector<WindowRecord> windowRecords_;

  mutable std::mutex lock_;

 private:
  template <typename F>
  int32_t configure(const char* what, const std::string& value, F op);
};

// Application and window sharing: the process of a window as the model takes it (through UWP frames).
bool windowSharedByConfig(const SourceConfig& config, int32_t shareType, HWND w);

}  // namespace jix
