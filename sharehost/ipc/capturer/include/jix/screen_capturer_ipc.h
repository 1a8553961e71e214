// The magnifier kind captured in a capture host: drives the pair of hosts that ScreenShareClient
// keeps, sends them the capture settings, takes their events and frames, and hands the frames out
// from a pool of three. Only for a process that is not itself a capture host.
//
// Threading: the ScreenCapturer operations, the start, stop, restart and switch sequences and the
// command senders run on the engine's capturer thread. onEvent runs on the client's event reader
// threads and a host-death wait's thread, onFrame on its frame reader threads, each under the
// client's lock for that handler. What those threads write and doCapture reads is atomic; the
// host's mode, mode data, window and position change together under a small lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "jix/frame_queue.h"
#include "jix/ipc/frame_base.h"
#include "jix/ipc/packet.h"
#include "jix/ipc/screen_share_client.h"
#include "jix/monitor_checker.h"
#include "jix/rect.h"
#include "jix/screen_capturer.h"
#include "jix/window_capturer.h"

namespace jix {

class ScreenCapturerIpc : public ScreenCapturer {
 public:
  class ScreenHostFailure : public std::exception {
   public:
    [[nodiscard]] const char* what() const noexcept override { return "failed to launch screen host"; }
  };
  static constexpr int kPoolFrames = 3;
  static constexpr int kFailLimit = 3;

  // Throws ScreenHostFailure when either host of the client is idle.
  explicit ScreenCapturerIpc(std::shared_ptr<ScreenContext> ctx, ScreenShareClient& client = ScreenShareClient::instance());
  // TEST API (fuzzing of the handlers): without the check that the hosts run.
  struct NoHostCheck {};
  ScreenCapturerIpc(std::shared_ptr<ScreenContext> ctx, ScreenShareClient& client, NoHostCheck);
  ~ScreenCapturerIpc() override;

  int capture(ScreenFrame& frame) override;
  void pause() override;
  void resume() override;
  void stop() override;
  bool restart() override;
  int setCaptureFps(int32_t fps) override;
  int setMaxCaptureSize(int32_t width, int32_t height) override;
  int selectSharedDisplay(int32_t displayId) override;
  int addSharedWindow(HWND window) override;
  int removeSharedWindow(HWND window) override;
  int addUnsharedWindow(HWND window) override;
  int removeUnsharedWindow(HWND window) override;
  int addSharedApp(int32_t pid) override;
  int removeSharedApp(int32_t pid) override;
  int addUnsharedApp(int32_t pid) override;
  int removeUnsharedApp(int32_t pid) override;
  int addTransparentWindow(HWND window) override;
  int removeTransparentWindow(HWND window) override;
  int addTranslucentWindow(HWND window) override;
  int removeTranslucentWindow(HWND window) override;
  int updateSourceConfig(const SourceConfig& config) override;
  void enableCaptureCursor(bool enable) override;
  bool isIpcCapturer() override { return true; }
  void checkMonitor() override { checkMonitor(false); }
  std::string getFailureReason() override;
  int doCapture(ScreenFrame& frame, CaptureInfo* info) override;

  // The handlers installed on the client while a share runs.
  void onEvent(ipc::Event& event, bool hq);
  // record: a copy that nothing else writes; pixels: record.size bytes.
  void onFrame(const ipc::FrameBase& record, const uint8_t* pixels);

  // The start record of command 5 from the engine's state (lists cut to their area, each count
  // matching what was written).
  void fillStartRecord(ipc::Command& cmd);
  // The source record of command 16.
  static void fillSourceRecord(const SourceConfig& config, ipc::Command& cmd);
  bool shouldEnableDpi();

  // Tests: the INI file of the fail counter instead of jix::getConfigFilePath ("" for none);
  // reset brings the real path back.
  static void setConfigPathForTest(const std::string& path);
  static void resetConfigPathForTest();

  // Read by tests.
  [[nodiscard]] bool started() const { return started_.load(); }
  [[nodiscard]] bool hq() const { return hq_.load(); }
  [[nodiscard]] int32_t failCount() const { return failCount_; }
  [[nodiscard]] bool hostDied() const { return hostDied_.load(); }
  [[nodiscard]] bool displayPluggedOut() const { return displayPluggedOut_.load(); }
  [[nodiscard]] bool windowCaptureFlag() const { return windowCaptureFlag_.load(); }
  [[nodiscard]] int32_t reportedFps() const { return reportedFps_.load(); }
  [[nodiscard]] int32_t hostMode() const;
  [[nodiscard]] Rect position() const;
  [[nodiscard]] const std::string& crashText() const { return crashText_; }
  [[nodiscard]] std::size_t queuedFrames() { return framePool_.readyCount(); }

 private:
  struct HostMode {
    int32_t mode = 0;
    uint32_t data = 0;
    uint32_t window = 0;
    Rect position;
  };

  bool startIpcShare();
  void stopIpcShare(bool keepRestartCount = false);
  bool restartShare();
  bool switchIpcShare();
  bool restartIpcHost();
  void updateContentType();
  void checkMonitor(bool force);
  void loadIpcFailCount();
  void increaseIpcFailCount();
  void resetIpcFailCount();
  void setErrorText(const std::string& reason);
  void reportHostCrash();
  void onCaptureEvent(int32_t code, int32_t value, uint32_t data);
  void onCaptureModeChanged(int32_t mode, uint32_t data);
  void onCaptureModeChanged(int32_t mode, uint32_t window, uint32_t hostValue);
  void onCaptureHostChanged(int32_t mode, uint32_t data);
  void construct(bool checkHosts);
  HostMode readHostMode() const;
  void clearHostMode();
  std::string self() const;

  ScreenShareClient& client_;
  std::atomic<bool> started_{false};
  std::atomic<bool> enableDPI_{false};
  std::atomic<bool> hostDied_{false};
  std::atomic<bool> hq_{false};
  int32_t contentType_ = 0;
  int32_t maxWidth_ = 0;
  int32_t maxHeight_ = 0;
  int32_t fps_ = 0;
  FrameQueue<ScreenFrame> framePool_;
  int32_t restartCount_ = 0;
  std::atomic<int32_t> hostError_{0};
  std::string crashText_;
  std::unique_ptr<MonitorChecker> monitorChecker_;
  mutable std::mutex modeLock_;  // hostMode_
  HostMode hostMode_;
  uint32_t appliedModeData_ = 0;
  std::unique_ptr<WindowCapturer> windowCapturer_;
  std::unique_ptr<WindowCapturer> preinitCapturer_;
  std::atomic<bool> switchToDefaultMode_{false};
  std::atomic<bool> windowCaptureFlag_{false};
  bool succeeded_ = false;
  std::atomic<int32_t> reportedFps_{0};
  int32_t lastSentFps_ = 0;
  int32_t failCount_ = -1;
  std::atomic<int32_t> displayId_{-1};
  int32_t handledDisplayId_ = -1;
  std::atomic<bool> displayPluggedOut_{false};
  std::string errorText_;
  bool gpuMonitorStarted_ = false;
};

}  // namespace jix
