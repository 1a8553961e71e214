// The player of one audio or video shape: a child window of the overlay's render window hosting the
// media back end (platform/mediaplayer), moved onto the shape's rectangle. Shape to player: the
// shape's synchronised media status is applied to the player. Player to whiteboard: what the local
// player does is reported to the overlay's render, which hands it on to the other participants.
//
// Threading: every operation runs on the overlay thread, where the player's events arrive too (they
// come through the host window), so the handlers never run beside the other operations.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "mediaplayer/player.h"
#include "quira/IQuiraWbRender.h"
#include "quira/QuiraNeighbours.h"

namespace quira {

class CQuiraMediaPlayerViewWin;

// The player's event sink: forwards the open-state, play-state and position events to its owner and
// lets every other event go. Answers the dispatch call as a player's event interface does.
class CWMPEventDispatch : public qev::mediaplayer::PlayerEventSink {
 public:
  void setOwner(CQuiraMediaPlayerViewWin* owner) { owner_ = owner; }
  void OpenStateChange(long state) override;
  void PlayStateChange(long state) override;
  void PositionChange(double oldPosition, double newPosition) override;
  // E_POINTER without a parameter block, DISP_E_NONAMEDARGS with named arguments (nothing called),
  // else DISP_E_MEMBERNOTFOUND for handled and unhandled events alike.
  HRESULT Invoke(long dispid, const qev::mediaplayer::DispParams* params) override;
  HRESULT GetTypeInfoCount(unsigned*) { return E_NOTIMPL; }
  HRESULT GetTypeInfo(unsigned, unsigned long, void**) { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const void*, wchar_t**, unsigned, unsigned long, long*) { return E_NOTIMPL; }

 private:
  CQuiraMediaPlayerViewWin* owner_ = nullptr;
};

class CQuiraMediaPlayerViewWin {
 public:
  using Player = qev::mediaplayer::Player;

  // `mediaFolder` is the only folder local media may come from (the whiteboard's resource cache).
  CQuiraMediaPlayerViewWin(IQuiraWbRender* render, std::string objectId, IQzShapeObjPtr object, HWND parent,
                           std::string mediaFolder = {});
  ~CQuiraMediaPlayerViewWin();
  CQuiraMediaPlayerViewWin(const CQuiraMediaPlayerViewWin&) = delete;
  CQuiraMediaPlayerViewWin& operator=(const CQuiraMediaPlayerViewWin&) = delete;

  // Host window, player, event sink, settings and the address; true only when every step worked.
  bool iniAtlAxWindow(const std::string& address);
  void updatePlayerFrame();
  void updatePlayerStatus();
  void syncMediaPlayerStatus();
  void removePlayer();
  void closePlayer();
  // Events of the player.
  void openStateChange(long state);
  void playStateChange(long state);
  void positionChange(double oldPosition, double newPosition);
  // Reports the last known status to the render.
  void onPlayerStatusUpdated();

  HWND window() const { return hwnd_; }
  const std::shared_ptr<Player>& player() const { return spWMPPlayer; }
  const std::string& objectId() const { return objectId_; }
  const IQzShapeObjPtr& object() const { return object_; }
  bool isPlaying() const { return isPlaying_; }
  float position() const { return position_; }
  bool loop() const { return loop_; }
  bool visible() const { return visible_; }
  double duration() const { return duration_; }

 private:
  IQuiraWbRender* render_;
  std::string objectId_;
  IQzShapeObjPtr object_;
  bool isPlaying_ = false;
  float position_ = 0.f;
  bool loop_ = false;
  HWND hwnd_ = nullptr;
  std::shared_ptr<Player> spWMPPlayer;
  std::shared_ptr<Player> spWMPControls;  // the back end's controls and settings are the player
  std::shared_ptr<Player> spWMPSettings;
  std::shared_ptr<qev::mediaplayer::ConnectionPoint> spConnectionPoint;
  DWORD adviseCookie_ = 0;
  HWND parentHwnd_;
  double duration_ = 0;
  bool visible_ = true;
  std::string mediaFolder_;
};

// A media status report through the render's slot: the playing flag, the position in milliseconds
// and the loop flag.
inline std::int64_t mediaPositionToReport(float seconds) {
  return static_cast<std::int64_t>(static_cast<double>(seconds) * 1000.0 + (seconds < 0 ? -0.5 : 0.5));
}
inline float mediaPositionFromReport(std::int64_t ms) { return static_cast<float>(static_cast<double>(ms) / 1000.0); }

}  // namespace quira
