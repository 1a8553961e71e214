// Lifecycle, the hop to the work loop and the helpers every operation shares.
#include <cstring>

#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "voz/event_loop.h"

namespace quira {

// Posted tasks hold this, not the controller: a task that runs after the controller was destroyed
// finds it dead and does nothing; one that runs holds the lock, so destruction waits for it.
struct CQuiraWbExternalControllerImpl::Alive {
  std::recursive_mutex mutex;
  bool live = true;
};

IQuiraWbExternalController* createQuiraWbExternalController() { return new CQuiraWbExternalControllerImpl(); }

std::string quiraOrderTimeNow() { return formatIsoTime(true); }

CQuiraWbExternalControllerImpl::CQuiraWbExternalControllerImpl()
    : alive_(std::make_shared<Alive>()),
      laserSentAt_(steadyNowNs()),
      cursorSentAt_(steadyNowNs()),
      pageTurnAt_(steadyNowNs()) {}

CQuiraWbExternalControllerImpl::~CQuiraWbExternalControllerImpl() {
  {
    std::lock_guard<std::recursive_mutex> alive(alive_->mutex);
    alive_->live = false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(drawingLock_);
    for (auto& s : shapes_) s->setEditing(false);
    shapes_.clear();
    editedShapes_.clear();
    lastSent_.clear();
  }
  pageHistories_.clear();
  history_.reset();
  QUIRA_LOG(3, "CQuiraWbExternalControllerImpl::~CQuiraWbExternalControllerImpl" << ", this = " << this);
  // The controller outlives this object (the engine drops it later) and raises notices from its
  // download threads; left registered it would call into a destroyed observer. Clearing waits for
  // a notice in progress.
  if (controller_ && initialized_.exchange(false)) controller_->setCmdObserver(nullptr);
  controller_.reset();
}

int CQuiraWbExternalControllerImpl::initialize(voz::EventLoop* loop,
                                               const std::shared_ptr<IQuiraWbController>& controller) {
  if (!loop || !controller) return -4;
  controller_ = controller;
  controller_->setCmdObserver(this);
  {
    std::lock_guard<std::mutex> lock(workLoopLock_);
    workLoop_ = loop;
  }
  history_ = std::make_shared<CQuiraWbLocalCommandManager>(controller_);
  if (!history_) {
    QUIRA_LOG(1, "CQuiraWbExternalControllerImpl::initialize create CQuiraWbLocalCommandManager failed"
                     << ", this = " << this);
    return -3;
  }
  pageHistories_[controller_->getCurPageId()] = history_;
  initialized_ = true;
  QUIRA_LOG(3, "CQuiraWbExternalControllerImpl::initialize end. controller = " << controller_.get()
                   << ", this = " << this);
  return 0;
}

int CQuiraWbExternalControllerImpl::detachWorkLoop() {
  std::lock_guard<std::mutex> lock(workLoopLock_);
  workLoop_ = nullptr;
  return 0;
}

int CQuiraWbExternalControllerImpl::setCallback(Callback* cb) {
  std::lock_guard<std::recursive_mutex> lock(callbackLock_);
  callback_ = cb;
  return 0;
}

bool CQuiraWbExternalControllerImpl::hop(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(workLoopLock_);
  if (!workLoop_ || workLoop_->isOnLoopThread()) return false;
  std::weak_ptr<Alive> weak = alive_;
  workLoop_->post([weak, task = std::move(task)] {
    std::shared_ptr<Alive> alive = weak.lock();
    if (!alive) return;
    std::lock_guard<std::recursive_mutex> guard(alive->mutex);
    if (alive->live) task();
  });
  return true;
}

QzShapeInfo CQuiraWbExternalControllerImpl::readInfo(const IQzShapeObjPtr& shape, std::uint16_t mask) {
  QzShapeInfo info;
  info.mask = mask;
  shape->getShapeInfo(info);
  return info;
}

void CQuiraWbExternalControllerImpl::sendShape(const IQzShapeObjPtr& shape, std::uint16_t mask, QzShapeInfo* out) {
  QzShapeInfo info = readInfo(shape, mask);
  if (controller_) controller_->sendDrawObjInfo(shape->getShapeId(), info);
  if (out) *out = std::move(info);
}

std::uint32_t CQuiraWbExternalControllerImpl::toPage(std::uint32_t viewLength) {
  if (controller_) controller_->convertLength(viewLength, false);
  return viewLength;
}

std::uint32_t CQuiraWbExternalControllerImpl::toView(std::uint32_t pageLength) {
  if (controller_) controller_->convertLength(pageLength, true);
  return pageLength;
}

CQuiraWbExternalControllerImpl::ShapeList CQuiraWbExternalControllerImpl::listedShapes() {
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  return shapes_;
}

std::shared_ptr<CQuiraWbLocalCommandManager> CQuiraWbExternalControllerImpl::currentHistory() { return history_; }

}  // namespace quira
