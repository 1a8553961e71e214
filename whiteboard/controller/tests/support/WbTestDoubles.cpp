#include "WbTestDoubles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <stb/stb_image_write.h>
#include <unistd.h>

#include "quira/QuiraUtils.h"

namespace quira::test {

void FakeShape::setShapeInfo(const QzShapeInfo& in) {
  const std::uint16_t m = in.mask;
  if (m & kMaskPoints) {
    info_.points = in.points;
    info_.rotation = in.rotation;
  }
  if (m & kMaskStyle) {
    info_.lineColor = in.lineColor;
    info_.lineWidth = in.lineWidth;
    info_.fillColor = in.fillColor;
    info_.fillType = in.fillType;
  }
  if (m & kMaskText) info_.text = in.text;
  if (m & kMaskImage) info_.image = in.image;
  if (m & kMaskMedia) info_.media = in.media;
  if (m & kMaskPlay) {
    info_.isPlaying = in.isPlaying;
    info_.playTime = in.playTime;
    info_.repeatPlay = in.repeatPlay;
  }
  if (m & kMaskOrder) {
    info_.order = in.order;
    info_.orderTime = in.orderTime;
  }
  if (m & kMaskRegion) info_.region = in.region;
  if (m & kMaskVisible) info_.visible = in.visible;
  info_.mask |= m;
}

void FakeShape::getShapeInfo(QzShapeInfo& out) {
  std::uint16_t m = out.mask;
  if (info_.type == 7) m &= static_cast<std::uint16_t>(~(kMaskImage | kMaskStyle));
  else m &= static_cast<std::uint16_t>(~kMaskText);
  QzShapeInfo copy = info_;
  copy.mask = m;
  if (!(m & kMaskPoints)) copy.points.clear();
  out = std::move(copy);
}

int FakeCanvas::initialize(int m, const QuiraWbCanvasInitInfo* info, CanvasCb* callback) {
  mode = m;
  cb = callback;
  if (info) {
    userId = info->userId;
    role = info->userRole;
    std::copy(info->bgColor, info->bgColor + 4, bgColor);
    showDraws = info->showDraws;
  }
  return 0;
}

IQzShapeObjPtr FakeCanvas::createShapeObj(const shapeId& key, std::uint32_t type, const QzPoint&) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto s = std::make_shared<FakeShape>(key, pageId_, userId, type);
  shapes_[key] = s;
  order_.push_back(key);
  return s;
}

int FakeCanvas::getShapeObjsInRect(const QzRect&, std::vector<IQzShapeObjPtr>& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& key : order_) {
    if (shapes_[key]->isVisible()) out.push_back(shapes_[key]);
  }
  return 0;
}

int FakeCanvas::getShapeObjAtPoint(const QzPoint&, bool, IQzShapeObjPtr& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    if (shapes_[*it]->isVisible()) {
      out = shapes_[*it];
      return 1;
    }
  }
  return 0;
}

IQzShapeObjPtr FakeCanvas::createBgShapeObj(const shapeId& key, std::uint64_t owner, std::uint32_t type) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bg_ = std::make_shared<FakeShape>(key, pageId_, owner, type);
  return bg_;
}

IQzShapeObjPtr FakeCanvas::getShapeObj(const shapeId& key) { return shape(key); }

std::shared_ptr<FakeShape> FakeCanvas::shape(const shapeId& key) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = shapes_.find(key);
  return it == shapes_.end() ? nullptr : it->second;
}

int FakeCanvas::getMediaShapeObjs(std::vector<IQzShapeObjPtr>& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const auto& key : order_) {
    const auto& s = shapes_[key];
    if ((s->getType() == 16 || s->getType() == 17) && s->isVisible()) out.push_back(s);
  }
  if (bg_ && bg_->getType() == 16) out.push_back(bg_);
  return 0;
}

int FakeCanvas::drawShapeObj(const shapeId& key, std::uint64_t owner, const QzShapeInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++drawCalls;
  lastKey = key;
  lastOwner = owner;
  lastInfo = info;
  if ((info.type == 6 || info.type == 16) && info.order == 0) {
    if (!bg_) createBgShapeObj(key, owner, static_cast<std::uint32_t>(info.type));
    bg_->setShapeInfo(info);
    return 0;
  }
  auto it = shapes_.find(key);
  if (it == shapes_.end()) {
    const int t = info.type;
    if (t < 2 || t > 18 || t == 8 || t == 15) return 253;  // the factory has no such shape
    auto s = std::make_shared<FakeShape>(key, pageId_, owner, static_cast<std::uint32_t>(t));
    s->setShapeInfo(info);
    shapes_[key] = s;
    // Into its place in the drawing order (a full sort per shape would make big boards quadratic).
    order_.insert(std::upper_bound(order_.begin(), order_.end(), key,
                                   [this](const shapeId& a, const shapeId& b) { return drawnBefore(a, b); }),
                  key);
    return 0;
  } else {
    if (!it->second) return 251;
    it->second->setShapeInfo(info);
    if (!(info.mask & kMaskOrder)) return 0;  // the drawing order cannot have changed
  }
  resort();
  return 0;
}

bool FakeCanvas::drawnBefore(const shapeId& a, const shapeId& b) const {
  const QzShapeInfo& x = shapes_.at(a)->info();
  const QzShapeInfo& y = shapes_.at(b)->info();
  const int ox = (x.mask & kMaskOrder) ? x.order : 2, oy = (y.mask & kMaskOrder) ? y.order : 2;
  if (ox != oy) return ox < oy;
  if (ox == 1) return x.orderTime > y.orderTime;
  return x.orderTime < y.orderTime;
}

void FakeCanvas::resort() {
  std::stable_sort(order_.begin(), order_.end(),
                   [this](const shapeId& a, const shapeId& b) { return drawnBefore(a, b); });
}

int FakeCanvas::reorderShapeObj(const shapeId& key, int order) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = shapes_.find(key);
  if (it == shapes_.end()) return -5;
  QzShapeInfo info;
  info.order = order;
  info.mask = kMaskOrder;
  it->second->setShapeInfo(info);
  resort();
  return 0;
}

int FakeCanvas::clearAllShapeObj(int flags) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (flags & 1) {
    shapes_.clear();
    order_.clear();
  }
  if (flags & 2) bg_.reset();
  return 0;
}

int FakeCanvas::clearShapeObjByOwner(std::uint64_t owner, int flags) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (flags & 1) {
    for (auto it = shapes_.begin(); it != shapes_.end();) {
      if (it->second->getOwner() == owner) {
        order_.erase(std::remove(order_.begin(), order_.end(), it->first), order_.end());
        it = shapes_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if ((flags & 2) && bg_ && bg_->getOwner() == owner) bg_.reset();
  return 0;
}

int FakeCanvas::clearShapeObj(const shapeId& key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!shapes_.erase(key)) return -5;
  order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
  return 0;
}

int FakeCanvas::getShapeObjIds(std::uint64_t owner, int flags, std::vector<shapeId>& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (flags & 1) {
    for (const auto& key : order_) {
      if (owner == 0 || shapes_[key]->getOwner() == owner) out.push_back(key);
    }
  }
  if ((flags & 2) && bg_) out.push_back(bg_->getShapeId());
  return 0;
}

void FakeCanvas::enumShapeObj(bool all, const ShapeVisitor& visit, void* ctx) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!visit) return;
  if (all && bg_) visit(ctx, bg_->getShapeId(), bg_);
  for (const auto& key : order_) visit(ctx, key, shapes_[key]);
}

void FakeCanvas::getStatistics(std::int32_t& local, std::uint32_t& total, std::int32_t& visible) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  local = 0;
  visible = 0;
  total = static_cast<std::uint32_t>(order_.size());
  for (const auto& key : order_) {
    if (shapes_[key]->getOwner() == userId) ++local;
    if (shapes_[key]->isVisible()) ++visible;
  }
}

void FakeCanvas::drawOsr(QzGLShader*, int m, const std::string& path) {
  osrDraws.emplace_back(m, path);
  const std::vector<std::uint8_t> png = makePng(4, 3);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const bool ok = static_cast<bool>(out);
  out.close();
  if (cb) cb->onBgSnapshotDone(ok ? 0 : -1, path);
}

FakeDownloadQueue::FakeDownloadQueue() : worker_([this] { run(); }) { setQuiraDownloadQueue(this); }

FakeDownloadQueue::~FakeDownloadQueue() {
  setQuiraDownloadQueue(nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

bool FakeDownloadQueue::push(DownloadFileItem&& item, int timeoutMs, int priority) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    heap_.push_back(Entry{std::move(item), timeoutMs, priority, seq_++});
  }
  cv_.notify_all();
  return true;
}

void FakeDownloadQueue::script(const std::string& url, std::vector<Outcome> outcomes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& q = script_[url];
  for (auto& o : outcomes) q.push_back(std::move(o));
}

void FakeDownloadQueue::pause(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = on;
  }
  cv_.notify_all();
}

std::vector<FakeDownloadQueue::Served> FakeDownloadQueue::served() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return served_;
}

std::size_t FakeDownloadQueue::pushed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seq_;
}

std::size_t FakeDownloadQueue::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void FakeDownloadQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    cv_.wait(lock, [this] { return stop_ || (!paused_ && !heap_.empty()); });
    if (stop_) return;
    auto best = std::max_element(heap_.begin(), heap_.end(), [](const Entry& a, const Entry& b) {
      return a.priority != b.priority ? a.priority < b.priority : a.order > b.order;
    });
    Entry e = std::move(*best);
    heap_.erase(best);
    served_.push_back({e.item.url, e.timeoutMs, e.priority});
    Outcome outcome;
    if (auto it = script_.find(e.item.url); it != script_.end() && !it->second.empty()) {
      outcome = std::move(it->second.front());
      it->second.pop_front();
    }
    if (outcome.kind == Outcome::kStall) {
      // A request that never answers ends at its time-out (or when the queue goes away).
      cv_.wait_for(lock, std::chrono::milliseconds(e.timeoutMs), [this] { return stop_; });
      if (stop_) return;
      outcome = error("Timeout");
    }
    lock.unlock();
    const bool ok = outcome.kind == Outcome::kBytes;
    if (ok && e.item.onSuccess) e.item.onSuccess(outcome.bytes);
    if (!ok && e.item.onFailure) e.item.onFailure(outcome.error);
    if (e.item.onDomainResult) e.item.onDomainResult(ok);
    lock.lock();
    ++finished_;
  }
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::uint8_t> makePng(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0x80);
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("wb-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void RecordingCallback::onSendDataCb(const std::string& text, int kind, bool flag) {
  SentMessage m{text, kind, flag};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(m);
  }
  if (onSend) onSend(m);
}

void RecordingCallback::onPdfDocSnapshotProgress(const QuiraWbFilePtr& doc, std::uint32_t done,
                                                 const std::string& folder) {
  pdfProgress.push_back(done);
  const std::string path = folder + "/whiteboard_bg_" + doc->fileId + "_" + std::to_string(done) + ".bmp";
  std::ofstream(path, std::ios::binary) << "BM";
  doc->pdfInfo.onPdfSnapshot(path);
}

void RecordingCallback::onPdfSnapshotRequest(const QuiraWbFilePtr& doc, int, const std::string& dir) {
  const std::string path = dir + "/whiteboard_bg_snapshot_0.bmp";
  std::ofstream(path, std::ios::binary) << "BM";
  doc->pdfInfo.onPdfSnapshot(path);
}

std::vector<SentMessage> RecordingCallback::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::vector<SentMessage> RecordingCallback::sentWith(const std::string& needle) const {
  std::vector<SentMessage> out;
  for (const auto& m : sent()) {
    if (m.text.find(needle) != std::string::npos) out.push_back(m);
  }
  return out;
}

void RecordingCallback::clearSent() {
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.clear();
}

std::size_t ManualExecutor::runAll() {
  std::size_t n = 0;
  while (true) {
    QuiraWbControllerHelper::Task t;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) return n;
      t = std::move(tasks_.front());
      tasks_.pop_front();
    }
    if (t) t();
    ++n;
  }
}

std::size_t ManualExecutor::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void ManualExecutor::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
}

void EchoBus::join(IQuiraWbController* controller, RecordingCallback& cb) {
  members_.push_back(controller);
  cb.onSend = [this](const SentMessage& m) {
    if (m.kind == 0) queue_.push_back(m.text);
  };
}

std::size_t EchoBus::pump(std::size_t limit) {
  std::size_t n = 0;
  while (!queue_.empty() && n < limit) {
    const std::string text = std::move(queue_.front());
    queue_.pop_front();
    for (auto* c : members_) results.push_back(c->onRecvMsg(text));
    ++n;
  }
  return n;
}

}  // namespace quira::test
