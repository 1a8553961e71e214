#include "quira/CQuiraMediaPlayerViewWin.h"

#include "mediaplayer/atlhost.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

namespace mp = qev::mediaplayer;

#define MEDIA_FAIL(op, text) QUIRA_LOG(1, "quira::CQuiraMediaPlayerViewWin::" op ", " text ", this = " << this)

// ---- Event sink ----

void CWMPEventDispatch::OpenStateChange(long state) {
  if (owner_ != nullptr) owner_->openStateChange(state);
}

void CWMPEventDispatch::PlayStateChange(long state) {
  if (owner_ != nullptr) owner_->playStateChange(state);
}

void CWMPEventDispatch::PositionChange(double oldPosition, double newPosition) {
  if (owner_ != nullptr) owner_->positionChange(oldPosition, newPosition);
}

HRESULT CWMPEventDispatch::Invoke(long dispid, const mp::DispParams* params) {
  if (params == nullptr) return E_POINTER;
  if (params->namedCount != 0) return DISP_E_NONAMEDARGS;
  auto arg = [&](unsigned i) { return i < params->count && params->args != nullptr ? params->args[i] : 0.0; };
  switch (dispid) {
    case mp::kDispidOpenStateChange:
      OpenStateChange(static_cast<long>(arg(0)));
      break;
    case mp::kDispidPlayStateChange:
      PlayStateChange(static_cast<long>(arg(0)));
      break;
    case mp::kDispidPositionChange:
      PositionChange(arg(1), arg(0));
      break;
    default:
      break;  // every other event of the player is let go
  }
  return DISP_E_MEMBERNOTFOUND;
}

// ---- View ----

CQuiraMediaPlayerViewWin::CQuiraMediaPlayerViewWin(IQuiraWbRender* render, std::string objectId,
                                                   IQzShapeObjPtr object, HWND parent, std::string mediaFolder)
    : render_(render),
      objectId_(std::move(objectId)),
      object_(std::move(object)),
      parentHwnd_(parent),
      mediaFolder_(std::move(mediaFolder)) {
  AtlAxWinInit();
  if (object_) {
    std::string url, path;
    object_->getMediaUrl(url, path);
    // A player that failed still exists: it is moved and hidden like the others.
    (void)iniAtlAxWindow(path);
  }
}

CQuiraMediaPlayerViewWin::~CQuiraMediaPlayerViewWin() {
  closePlayer();
  spWMPSettings.reset();
  spWMPControls.reset();
  object_.reset();
  objectId_.clear();
}

bool CQuiraMediaPlayerViewWin::iniAtlAxWindow(const std::string& address) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return false;
  hwnd_ = CreateWindowExW(0, ATLAXWIN_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                          0, parentHwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) {
    MEDIA_FAIL("iniAtlAxWindow", "Create CAxWindow Failed");
    return false;
  }
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  std::shared_ptr<mp::Player> player = mp::Player::create(hwnd_);
  if (!player) {
    MEDIA_FAIL("iniAtlAxWindow", "CreateControl Failed");
    return false;
  }
  spWMPPlayer = player;
  spWMPControls = player;
  spWMPSettings = player;
  auto sink = std::make_shared<CWMPEventDispatch>();
  sink->setOwner(this);
  spConnectionPoint = spWMPPlayer->findConnectionPoint(mp::EventFace::Direct);
  if (!spConnectionPoint) spConnectionPoint = spWMPPlayer->findConnectionPoint(mp::EventFace::Dispatch);
  if (!spConnectionPoint) {
    MEDIA_FAIL("iniAtlAxWindow", "FindConnectionPoint Failed");
    return false;
  }
  if (FAILED(spConnectionPoint->Advise(sink, &adviseCookie_))) {
    MEDIA_FAIL("iniAtlAxWindow", "Advise Failed");
    return false;
  }
  spWMPSettings->setAutoStart(true);
  spWMPPlayer->setEnableContextMenu(false);
  spWMPPlayer->setStretchToFit(true);
  spWMPPlayer->setMediaFolder(mediaFolder_);
  if (FAILED(spWMPPlayer->put_URL(address))) {
    MEDIA_FAIL("iniAtlAxWindow", "put_URL Failed");
    return false;
  }
  return true;
}

void CQuiraMediaPlayerViewWin::updatePlayerFrame() {
  if (!object_) {
    MEDIA_FAIL("updatePlayerFrame", "Null object_");
    return;
  }
  QzRect r;
  object_->getRegion(r);
  MoveWindow(hwnd_, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
             static_cast<int>(r.bottom - r.top), TRUE);
  ShowWindow(hwnd_, SW_SHOW);
  visible_ = true;
}

void CQuiraMediaPlayerViewWin::updatePlayerStatus() {
  if (!object_) {
    MEDIA_FAIL("updatePlayerStatus", "Null object_");
    return;
  }
  if (!spWMPControls) {
    MEDIA_FAIL("updatePlayerStatus", "Null spWMPControls");
    return;
  }
  if (!spWMPSettings) {
    MEDIA_FAIL("updatePlayerStatus", "Null spWMPSettings");
    return;
  }
  bool playing = false, repeat = false;
  float time = 0.f;
  object_->getMediaState(playing, time, repeat);
  isPlaying_ = playing;
  position_ = time;
  loop_ = repeat;
  // Positions within the same whole second are left alone.
  const double current = spWMPControls->currentPosition();
  if (static_cast<long long>(time) != static_cast<long long>(current)) spWMPControls->setCurrentPosition(time);
  spWMPSettings->setMode("loop", repeat);
  // Play first, so that a paused shape shows the frame at its position.
  spWMPControls->play();
  if (playing) {
    spWMPControls->play();
  } else {
    spWMPControls->pause();
  }
  const long long whole = static_cast<long long>(time);
  if (whole != 0 && whole == static_cast<long long>(duration_)) spWMPControls->stop();
}

void CQuiraMediaPlayerViewWin::syncMediaPlayerStatus() {
  if (!spWMPPlayer) {
    MEDIA_FAIL("syncMediaPlayerStatus", "Null spWMPPlayer");
    return;
  }
  if (!spWMPControls) {
    MEDIA_FAIL("syncMediaPlayerStatus", "Null spWMPControls");
    return;
  }
  if (!visible_) return;
  const long state = spWMPPlayer->playState();
  isPlaying_ = state == mp::kPlayStatePlaying;
  if (!isPlaying_) return;  // a paused or stopped player was reported by its events
  position_ = static_cast<float>(spWMPControls->currentPosition());
  onPlayerStatusUpdated();
}

void CQuiraMediaPlayerViewWin::removePlayer() {
  if (!spWMPControls) {
    MEDIA_FAIL("removePlayer", "Null spWMPControls");
    return;
  }
  spWMPControls->pause();
  ShowWindow(hwnd_, SW_HIDE);
  visible_ = false;
}

void CQuiraMediaPlayerViewWin::closePlayer() {
  if (hwnd_ != nullptr && IsWindow(hwnd_) && DestroyWindow(hwnd_)) hwnd_ = nullptr;
  if (spWMPControls) spWMPControls->stop();
  if (spConnectionPoint) {
    if (adviseCookie_ != 0) spConnectionPoint->Unadvise(adviseCookie_);
    spConnectionPoint.reset();
  }
  if (spWMPPlayer) {
    spWMPPlayer->close();
    spWMPPlayer.reset();
  }
}

void CQuiraMediaPlayerViewWin::openStateChange(long state) {
  if (state != mp::kOpenStateMediaOpen) return;
  double duration = 0;
  if (!spWMPPlayer || !spWMPPlayer->currentMedia(&duration)) {
    MEDIA_FAIL("openStateChange", "get_currentMedia Failed");
    return;
  }
  duration_ = duration;
  // A status that came before the media was open is applied now.
  updatePlayerStatus();
}

void CQuiraMediaPlayerViewWin::playStateChange(long state) {
  if (state != mp::kPlayStateStopped && state != mp::kPlayStatePaused && state != mp::kPlayStatePlaying) return;
  if (!spWMPControls) return;
  const double pos = spWMPControls->currentPosition();
  isPlaying_ = state == mp::kPlayStatePlaying;
  if (state == mp::kPlayStatePlaying && static_cast<double>(position_) > pos) {
    // Playing jumped backwards, as a looping medium does when it starts over: not reported.
    QUIRA_LOG(2, "CQuiraMediaPlayerViewWin::playStateChange, pos=" << pos << ", NewState=" << state);
    return;
  }
  position_ = static_cast<float>(pos);
  onPlayerStatusUpdated();
}

void CQuiraMediaPlayerViewWin::positionChange(double, double newPosition) {
  if (!spWMPControls) {
    MEDIA_FAIL("positionChange", "Null spWMPControls");
    return;
  }
  position_ = static_cast<float>(newPosition);
  if (spWMPPlayer && spWMPPlayer->playState() == mp::kPlayStatePaused) {
    // Shows the frame at the new position.
    spWMPControls->play();
    spWMPControls->pause();
  }
  onPlayerStatusUpdated();
}

void CQuiraMediaPlayerViewWin::onPlayerStatusUpdated() {
  if (render_ == nullptr) {
    MEDIA_FAIL("onPlayerStatusUpdated", "render_ is Null");
    return;
  }
  render_->onPlayerStatusUpdated(std::string(objectId_), isPlaying_ ? 1 : 0, mediaPositionToReport(position_),
                                 loop_ ? 1 : 0);
}

}  // namespace quira
