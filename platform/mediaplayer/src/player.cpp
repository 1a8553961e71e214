#include "mediaplayer/player.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "win32/clock.h"

namespace qev::mediaplayer {

namespace fs = std::filesystem;

namespace {

std::mutex g_hostsLock;
std::map<HWND, std::weak_ptr<Player>> g_hosts;
std::atomic<bool> g_directEvents{true};

// An open that takes longer than this is given up (a stalled server).
constexpr std::uint64_t kOpenTimeoutMs = 15000;
constexpr UINT kEndCheckMs = 100;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

struct Abort {
  const std::atomic<bool>* flag;
  std::uint64_t deadline;
};

int interrupted(void* opaque) {
  const auto* a = static_cast<const Abort*>(opaque);
  return a->flag->load() || win32::clock::nowMs() > a->deadline ? 1 : 0;
}

// The duration in seconds of what `target` holds, or false with the reason.
bool probe(const std::string& target, const std::string& protocols, const std::atomic<bool>& abortFlag,
           double& duration, std::string& why) {
  AVFormatContext* ctx = avformat_alloc_context();
  if (ctx == nullptr) {
    why = "no memory";
    return false;
  }
  Abort abort{&abortFlag, win32::clock::nowMs() + kOpenTimeoutMs};
  ctx->interrupt_callback.callback = interrupted;
  ctx->interrupt_callback.opaque = &abort;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", protocols.c_str(), 0);
  int rc = avformat_open_input(&ctx, target.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    why = "cannot open";
    return false;  // ctx was freed
  }
  rc = avformat_find_stream_info(ctx, nullptr);
  const bool ok = rc >= 0 && ctx->nb_streams > 0;
  duration = ok && ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0
                 ? static_cast<double>(ctx->duration) / AV_TIME_BASE
                 : 0.0;
  avformat_close_input(&ctx);
  if (!ok) why = "no streams";
  return ok;
}

}  // namespace

bool allowedAddress(const std::string& address, const std::string& folder, std::string& target,
                    std::string& protocols, std::string& why) {
  // A NUL would cut the address short where it is handed on.
  if (address.find('\0') != std::string::npos) {
    why = "NUL in the address";
    return false;
  }
  const std::string low = lower(address);
  if (low.rfind("http://", 0) == 0 || low.rfind("https://", 0) == 0) {
    target = address;
    protocols = "http,https,tcp,tls";
    return true;
  }
  // Anything with a scheme (ftp:, file:, rtmp:, data:, a drive letter...) is refused.
  const auto colon = address.find(':');
  const auto slash = address.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    why = "scheme not allowed";
    return false;
  }
  if (folder.empty()) {
    why = "no media folder";
    return false;
  }
  const fs::path file(address);
  if (!file.is_absolute()) {
    why = "not an absolute path";
    return false;
  }
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::path(folder), ec);
  if (ec) {
    why = "media folder unusable";
    return false;
  }
  // Lexically normal first: a missing name followed by ".." would otherwise end the resolution
  // early and leave a link after it unresolved in the answer.
  const fs::path real = fs::weakly_canonical(file.lexically_normal(), ec);
  if (ec) {
    why = "path unusable";
    return false;
  }
  const fs::path rel = real.lexically_relative(root);
  if (rel.empty() || rel == "." || *rel.begin() == "..") {
    why = "outside the media folder";
    return false;
  }
  target = "file:" + real.string();
  protocols = "file";
  return true;
}

// ---- ConnectionPoint ----

HRESULT ConnectionPoint::Advise(std::shared_ptr<PlayerEventSink> sink, DWORD* cookie) {
  if (!sink || cookie == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  *cookie = next_++;
  sinks_.emplace_back(*cookie, std::move(sink));
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
  if (it == sinks_.end()) return E_FAIL;
  sinks_.erase(it);
  return S_OK;
}

std::size_t ConnectionPoint::sinkCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return sinks_.size();
}

void ConnectionPoint::raise(long dispid, double a, double b) {
  std::vector<std::shared_ptr<PlayerEventSink>> sinks;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& s : sinks_) sinks.push_back(s.second);
  }
  for (auto& s : sinks) {
    if (face_ == EventFace::Dispatch) {
      // Arguments go last first, as a dispatch call carries them.
      const double args[2] = {dispid == kDispidPositionChange ? b : a, a};
      DispParams p{args, dispid == kDispidPositionChange ? 2u : 1u, 0};
      s->Invoke(dispid, &p);
    } else if (dispid == kDispidOpenStateChange) {
      s->OpenStateChange(static_cast<long>(a));
    } else if (dispid == kDispidPlayStateChange) {
      s->PlayStateChange(static_cast<long>(a));
    } else if (dispid == kDispidPositionChange) {
      s->PositionChange(a, b);
    }
  }
}

// ---- Player ----

std::shared_ptr<Player> Player::create(HWND host) {
  if (host == nullptr || !IsWindow(host)) return nullptr;
  std::shared_ptr<Player> p(new Player(host));
  std::lock_guard<std::mutex> lock(g_hostsLock);
  g_hosts[host] = p;
  return p;
}

std::shared_ptr<Player> Player::inHost(HWND host) {
  std::lock_guard<std::mutex> lock(g_hostsLock);
  auto it = g_hosts.find(host);
  return it == g_hosts.end() ? nullptr : it->second.lock();
}

void Player::setDirectEventsSupported(bool on) { g_directEvents = on; }

Player::Player(HWND host) : host_(host) {
  if (g_directEvents) direct_ = std::make_shared<ConnectionPoint>(EventFace::Direct);
  dispatch_ = std::make_shared<ConnectionPoint>(EventFace::Dispatch);
}

Player::~Player() {
  joinWorker();
  if (IsWindow(host_)) KillTimer(host_, kEndTimer);
  std::lock_guard<std::mutex> lock(g_hostsLock);
  auto it = g_hosts.find(host_);
  if (it != g_hosts.end() && it->second.expired()) g_hosts.erase(it);
}

void Player::note(std::string call) {
  std::lock_guard<std::mutex> lock(lock_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> Player::calls() const {
  std::lock_guard<std::mutex> lock(lock_);
  return calls_;
}

void Player::setMode(const std::string& name, bool on) {
  if (name == "loop") loop_ = on;
}

bool Player::mode(const std::string& name) const { return name == "loop" && loop_; }

void Player::setMediaFolder(const std::string& folder) { folder_ = folder; }

std::shared_ptr<ConnectionPoint> Player::findConnectionPoint(EventFace face) {
  return face == EventFace::Direct ? direct_ : dispatch_;
}

std::string Player::lastError() const {
  std::lock_guard<std::mutex> lock(lock_);
  return error_;
}

void Player::queue(long dispid, double a, double b) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    events_.push_back(Event{dispid, a, b});
  }
  PostMessageW(host_, kEventMessage, 0, 0);
}

void Player::onHostMessage(UINT msg, WPARAM wParam) {
  if (msg == WM_TIMER) {
    if (wParam == kEndTimer) checkEnd();
    return;
  }
  if (msg != kEventMessage) return;
  std::uint64_t opened = 0;
  Event e{};
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (openedGeneration_ != 0 && openedGeneration_ == generation_) {
      opened = openedGeneration_;
      openedGeneration_ = 0;
    }
    if (opened == 0) {
      if (events_.empty()) return;
      e = events_.front();
      events_.pop_front();
    }
  }
  if (opened != 0) {
    onOpened(opened);
    return;
  }
  for (auto& point : {direct_, dispatch_})
    if (point) point->raise(e.dispid, e.a, e.b);
}

double Player::positionNow() const {
  if (playState_ != kPlayStatePlaying) return position_;
  const double elapsed = static_cast<double>(win32::clock::nowMs() - startedAtMs_) / 1000.0;
  return std::min(position_ + elapsed, duration_);
}

double Player::currentPosition() { return positionNow(); }

void Player::setPlayState(long state) {
  if (state == playState_) return;
  if (playState_ == kPlayStatePlaying) position_ = positionNow();
  playState_ = state;
  if (state == kPlayStatePlaying) {
    startedAtMs_ = win32::clock::nowMs();
    SetTimer(host_, kEndTimer, kEndCheckMs, nullptr);
  } else {
    KillTimer(host_, kEndTimer);
  }
  queue(kDispidPlayStateChange, static_cast<double>(state));
}

void Player::checkEnd() {
  if (playState_ != kPlayStatePlaying || duration_ <= 0) return;
  const double elapsed = static_cast<double>(win32::clock::nowMs() - startedAtMs_) / 1000.0;
  if (position_ + elapsed < duration_) return;
  if (loop_) {
    // Starts over: the play state goes through "ended" back to playing at 0.
    position_ = 0;
    startedAtMs_ = win32::clock::nowMs();
    queue(kDispidPlayStateChange, static_cast<double>(kPlayStateMediaEnded));
    queue(kDispidPlayStateChange, static_cast<double>(kPlayStatePlaying));
    return;
  }
  position_ = duration_;
  KillTimer(host_, kEndTimer);
  playState_ = kPlayStateMediaEnded;
  queue(kDispidPlayStateChange, static_cast<double>(kPlayStateMediaEnded));
  position_ = 0;
  playState_ = kPlayStateStopped;
  queue(kDispidPlayStateChange, static_cast<double>(kPlayStateStopped));
}

HRESULT Player::put_URL(const std::string& address) {
  note("url " + address);
  joinWorker();
  KillTimer(host_, kEndTimer);
  url_ = address;
  playState_ = kPlayStateUndefined;
  position_ = 0;
  duration_ = 0;
  wanted_ = autoStart_ ? kPlayStatePlaying : kPlayStateUndefined;
  openState_ = kOpenStateMediaOpening;
  startOpen();
  return S_OK;
}

void Player::startOpen() {
  std::string target, protocols, why;
  const std::uint64_t generation = ++generation_;
  if (!allowedAddress(url_, folder_, target, protocols, why)) {
    // Refused like media that cannot be played: the media never opens.
    {
      std::lock_guard<std::mutex> lock(lock_);
      error_ = why;
    }
    openState_ = kOpenStateMediaClosed;
    queue(kDispidOpenStateChange, static_cast<double>(kOpenStateMediaClosed));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    error_.clear();
  }
  abort_ = false;
  worker_ = std::thread([this, target, protocols, generation] {
    double duration = 0;
    std::string why;
    const bool ok = probe(target, protocols, abort_, duration, why);
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (generation != generation_) return;
      openOk_ = ok;
      openDuration_ = duration;
      error_ = ok ? std::string() : why;
      openedGeneration_ = generation;
    }
    PostMessageW(host_, kEventMessage, 0, 0);
  });
}

void Player::joinWorker() {
  abort_ = true;
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(lock_);
  ++generation_;  // a result still on its way is dropped
  openedGeneration_ = 0;
}

void Player::onOpened(std::uint64_t) {
  bool ok;
  {
    std::lock_guard<std::mutex> lock(lock_);
    ok = openOk_;
    duration_ = openDuration_;
  }
  if (!ok) {
    openState_ = kOpenStateMediaClosed;
    queue(kDispidOpenStateChange, static_cast<double>(kOpenStateMediaClosed));
    return;
  }
  openState_ = kOpenStateMediaOpen;
  position_ = std::min(position_, duration_);
  queue(kDispidOpenStateChange, static_cast<double>(kOpenStateMediaOpen));
  if (wanted_ == kPlayStatePlaying) {
    setPlayState(kPlayStatePlaying);
  } else if (wanted_ == kPlayStatePaused) {
    setPlayState(kPlayStatePaused);
  } else {
    setPlayState(kPlayStateStopped);
  }
}

void Player::play() {
  note("play");
  if (openState_ != kOpenStateMediaOpen) {
    wanted_ = kPlayStatePlaying;
    return;
  }
  setPlayState(kPlayStatePlaying);
}

void Player::pause() {
  note("pause");
  if (openState_ != kOpenStateMediaOpen) {
    wanted_ = kPlayStatePaused;
    return;
  }
  setPlayState(kPlayStatePaused);
}

void Player::stop() {
  note("stop");
  if (openState_ != kOpenStateMediaOpen) {
    wanted_ = kPlayStateUndefined;
    return;
  }
  setPlayState(kPlayStateStopped);
  position_ = 0;
}

void Player::close() {
  note("close");
  joinWorker();
  KillTimer(host_, kEndTimer);
  playState_ = kPlayStateUndefined;
  openState_ = kOpenStateUndefined;
  position_ = 0;
  duration_ = 0;
  wanted_ = kPlayStateUndefined;
  std::lock_guard<std::mutex> lock(lock_);
  events_.clear();
}

void Player::setCurrentPosition(double seconds) {
  std::ostringstream s;
  s << "seek " << seconds;
  note(s.str());
  const double old = positionNow();
  double to = std::max(0.0, seconds);
  if (openState_ == kOpenStateMediaOpen) to = std::min(to, duration_);
  position_ = to;
  startedAtMs_ = win32::clock::nowMs();
  if (openState_ == kOpenStateMediaOpen) queue(kDispidPositionChange, old, to);
}

bool Player::currentMedia(double* duration) const {
  if (openState_ != kOpenStateMediaOpen) return false;
  if (duration != nullptr) *duration = duration_;
  return true;
}

}  // namespace qev::mediaplayer
