// Notices of the whiteboard controller: page histories, loaded insertions, cleared pages, role and
// display changes and the other users' cursors.
#include "quira/CQuiraWbExternalControllerImpl.h"

namespace quira {

void CQuiraWbExternalControllerImpl::onPageSwitched(const std::string& pageId) {
  {
    std::lock_guard<std::recursive_mutex> lock(drawingLock_);
    auto it = pageHistories_.find(pageId);
    if (it != pageHistories_.end()) {
      history_ = it->second;
    } else {
      history_ = std::make_shared<CQuiraWbLocalCommandManager>(controller_);
      pageHistories_[pageId] = history_;
    }
  }
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onCancelTracking();
  if (callback_) callback_->onSelectionCleared();  // the first notice may have removed it
}

void CQuiraWbExternalControllerImpl::onLoadedShape(const IQzShapeObjPtr& shape, bool image, const QzShapeInfo& given) {
  if (!shape) return;
  QzShapeInfo record = given;
  if (image) {
    QzImageInfo source = record.image;
    shape->setImageInfo(source);
    shape->setVisible(true);
  }
  record.mask = kMaskAllButRegion;
  shape->getShapeInfo(record);
  if (controller_) controller_->sendDrawObjInfo(shape->getShapeId(), record);
  // A page background (order 0) is part of the page, not an edit of the user's.
  const bool edit = !image || record.order != 0;
  if (edit && history_) history_->addCreateCommand(shape->getShapeId(), record);
  ++modifyCount_;
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_ && autoSelectInserted_ && edit) {
    shapes_.push_back(shape);
    callback_->onShapesSelected({shape});
  }
}

void CQuiraWbExternalControllerImpl::onShapeChanged(const IQzShapeObjPtr& shape, const QzShapeInfo& info) {
  onLoadedShape(shape, true, info);
}

void CQuiraWbExternalControllerImpl::onMediaShapeSet(const IQzShapeObjPtr& shape, const QzShapeInfo& info) {
  onLoadedShape(shape, false, info);
}

void CQuiraWbExternalControllerImpl::onPagesCleared(const std::vector<std::string>& pageIds) {
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  for (const auto& id : pageIds) {
    auto it = pageHistories_.find(id);
    if (it == pageHistories_.end()) continue;
    it->second->clearUndo();
    it->second->clearRedo();
  }
  releaseShapes();
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onSelectionCleared();
}

void CQuiraWbExternalControllerImpl::onShowDrawsChanged() {
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onCancelTracking();
  if (callback_) callback_->onSelectionCleared();  // the first notice may have removed it
}

void CQuiraWbExternalControllerImpl::onUserRoleChanged(std::uint32_t role) {
  userRole_ = static_cast<std::int32_t>(role);
  if (role == 2) finishDrawing();
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onUserRoleChanged(static_cast<std::int32_t>(role));
}

void CQuiraWbExternalControllerImpl::onCursorAdded(const RemoteCursor& cursor) {
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onLabelAdded(cursor);
}

void CQuiraWbExternalControllerImpl::onCursorUpdated(const RemoteCursor& cursor) {
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onLabelUpdated(cursor);
}

void CQuiraWbExternalControllerImpl::onCursorRemoved(std::uint64_t userId) {
  std::lock_guard<std::recursive_mutex> cb(callbackLock_);
  if (callback_) callback_->onLabelRemoved(userId);
}

int CQuiraWbExternalControllerImpl::setAutoSelectInserted(bool on) {
  if (!checkInit()) return -8;
  if (hop([this, on] { setAutoSelectInserted(on); })) return 0;
  autoSelectInserted_ = on;
  return 0;
}

}  // namespace quira
