// The media back end of the overlay's media views: a player without picture or sound output that
// keeps the state a view synchronises (open state, play state, position, duration, loop mode,
// auto-start) and raises its events through the ActiveX host window it lives in, so they arrive on
// that window's thread, after the call that caused them.
//
// The address of a media shape comes from another participant. The player opens only files inside
// its media folder (the whiteboard's resource cache) and http or https addresses; anything else
// fails like a file that cannot be played (the media never opens). Durations are read with
// libavformat on a worker thread; the position runs on the project clock.
//
// Threading: every operation runs on the host window's thread; only the open step's probe runs on a
// worker of the player.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef E_POINTER
#define E_POINTER static_cast<HRESULT>(0x80004003)
#endif
#ifndef DISP_E_MEMBERNOTFOUND
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003)
#endif
#ifndef DISP_E_NONAMEDARGS
#define DISP_E_NONAMEDARGS static_cast<HRESULT>(0x80020007)
#endif

namespace qev::mediaplayer {

constexpr long kPlayStateUndefined = 0;
constexpr long kPlayStateStopped = 1;
constexpr long kPlayStatePaused = 2;
constexpr long kPlayStatePlaying = 3;
constexpr long kPlayStateMediaEnded = 8;
constexpr long kOpenStateUndefined = 0;
constexpr long kOpenStateMediaOpening = 12;
constexpr long kOpenStateMediaOpen = 13;
constexpr long kOpenStateMediaClosed = 8;  // the address could not be played

// Event numbers of the dispatch face.
constexpr long kDispidOpenStateChange = 5001;
constexpr long kDispidPlayStateChange = 5101;
constexpr long kDispidPositionChange = 5202;

// The parameter block of a dispatch call: numeric arguments, the last argument first.
struct DispParams {
  const double* args = nullptr;
  unsigned count = 0;
  unsigned namedCount = 0;
};

// A receiver of the player's events, with both faces: direct calls and the dispatch call.
class PlayerEventSink {
 public:
  virtual ~PlayerEventSink() = default;
  virtual void OpenStateChange(long state) = 0;
  virtual void PlayStateChange(long state) = 0;
  virtual void PositionChange(double oldPosition, double newPosition) = 0;
  virtual HRESULT Invoke(long dispid, const DispParams* params) = 0;
};

enum class EventFace { Direct, Dispatch };

class Player;

// Where sinks are advised; holds each sink until it is unadvised.
class ConnectionPoint {
 public:
  explicit ConnectionPoint(EventFace face) : face_(face) {}
  HRESULT Advise(std::shared_ptr<PlayerEventSink> sink, DWORD* cookie);
  HRESULT Unadvise(DWORD cookie);
  EventFace face() const { return face_; }
  std::size_t sinkCount() const;

 private:
  friend class Player;
  void raise(long dispid, double a, double b);
  EventFace face_;
  mutable std::mutex lock_;
  DWORD next_ = 1;
  std::vector<std::pair<DWORD, std::shared_ptr<PlayerEventSink>>> sinks_;
};

class Player : public std::enable_shared_from_this<Player> {
 public:
  // A player living in the host window; null when it is not a window.
  static std::shared_ptr<Player> create(HWND host);
  // The player living in a host window, null without one.
  static std::shared_ptr<Player> inHost(HWND host);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Settings.
  void setAutoStart(bool on) { autoStart_ = on; }
  bool autoStart() const { return autoStart_; }
  // Only the "loop" mode is kept; other names are ignored.
  void setMode(const std::string& name, bool on);
  bool mode(const std::string& name) const;
  void setEnableContextMenu(bool on) { contextMenu_ = on; }
  void setStretchToFit(bool on) { stretch_ = on; }
  bool stretchToFit() const { return stretch_; }
  // Local files are opened only inside this folder; empty: no local file at all.
  void setMediaFolder(const std::string& folder);

  // Null when the player has no such face (see setDirectEventsSupported).
  std::shared_ptr<ConnectionPoint> findConnectionPoint(EventFace face);

  // Starts opening the address (UTF-8); S_OK, as a player answers also for media that will not
  // open. The open state becomes 13 (media open) or 8 (closed) by events later.
  HRESULT put_URL(const std::string& address);
  const std::string& url() const { return url_; }
  void play();
  void pause();
  void stop();
  // Closes the media; the open state returns to undefined.
  void close();
  long playState() const { return playState_; }
  long openState() const { return openState_; }
  double currentPosition();
  void setCurrentPosition(double seconds);
  // The duration of the open media; false without one.
  bool currentMedia(double* duration) const;
  // Why the last address did not open (empty when it did or is still opening).
  std::string lastError() const;

  // Calls made to the player, in order ("play", "pause", "stop", "seek 12.4", "url ...",
  // "close"), for tests of the order of calls.
  std::vector<std::string> calls() const;

  // Host window side: delivers queued events and checks the end of the media.
  void onHostMessage(UINT msg, WPARAM wParam);

  // Process-wide: players made from now on offer the direct event face only when on (default on).
  static void setDirectEventsSupported(bool on);

  static constexpr UINT kEventMessage = WM_APP + 0x5A1;
  static constexpr UINT_PTR kEndTimer = 0x5A1;

 private:
  explicit Player(HWND host);
  struct Event {
    long dispid;
    double a, b;
  };
  void queue(long dispid, double a = 0, double b = 0);
  void setPlayState(long state);
  void startOpen();
  void joinWorker();
  void onOpened(std::uint64_t generation);
  void checkEnd();
  double positionNow() const;
  void note(std::string call);

  HWND host_;
  bool autoStart_ = true;
  bool loop_ = false;
  bool contextMenu_ = true;
  bool stretch_ = false;
  std::string folder_;
  std::string url_;
  std::shared_ptr<ConnectionPoint> direct_, dispatch_;
  long playState_ = kPlayStateUndefined;
  long openState_ = kOpenStateUndefined;
  long wanted_ = kPlayStateUndefined;  // play state asked for before the media opened
  double position_ = 0;                // at startedAtMs_ while playing
  std::uint64_t startedAtMs_ = 0;
  double duration_ = 0;
  mutable std::mutex lock_;  // the worker's result and the event queue
  std::deque<Event> events_;
  std::thread worker_;
  std::atomic<bool> abort_{false};
  std::uint64_t generation_ = 0;
  std::uint64_t openedGeneration_ = 0;
  bool openOk_ = false;
  double openDuration_ = 0;
  std::string error_;
  std::vector<std::string> calls_;
};

// Whether `address` is one the player may open with `folder` as its media folder: an http or https
// address, or a file inside the folder (after resolving "..", links and the folder itself). On
// success `target` is what libavformat opens and `protocols` its protocol whitelist.
bool allowedAddress(const std::string& address, const std::string& folder, std::string& target,
                    std::string& protocols, std::string& why);

}  // namespace qev::mediaplayer
