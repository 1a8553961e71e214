// The per-page undo and redo stacks and the open group of one editing action.
#include <new>

#include "quira/CQuiraWbLocalCommandManager.h"

namespace quira {

CQuiraWbLocalCommandManager::CQuiraWbLocalCommandManager(IQuiraWbControllerPtr controller)
    : controller_(std::move(controller)) {}

CQuiraWbLocalCommandManager::~CQuiraWbLocalCommandManager() {
  controller_.reset();
  release(undoStack_);
  release(redoStack_);
  openGroup_.reset();
}

void CQuiraWbLocalCommandManager::release(std::deque<IQuiraWbLocalCommandPtr>& stack) {
  while (!stack.empty()) stack.pop_back();
}

void CQuiraWbLocalCommandManager::notify() {
  if (controller_) controller_->onLocalHistoryChanged(canUndo(), canRedo());
}

int CQuiraWbLocalCommandManager::addCommand(IQuiraWbLocalCommandPtr command) {
  if (!command) return -3;
  undoStack_.push_back(std::move(command));
  release(redoStack_);
  notify();
  return 0;
}

int CQuiraWbLocalCommandManager::addCreateCommand(const shapeId& id, const QzShapeInfo& info) {
  return addCommand(std::shared_ptr<CQuiraWbCreateCommand>(new (std::nothrow)
                                                               CQuiraWbCreateCommand(controller_, id, info)));
}

int CQuiraWbLocalCommandManager::addUpdateCommand(const shapeId& id, const QzShapeInfo& oldInfo,
                                                  const QzShapeInfo& newInfo) {
  return addCommand(std::shared_ptr<CQuiraWbUpdateCommand>(
      new (std::nothrow) CQuiraWbUpdateCommand(controller_, id, oldInfo, newInfo)));
}

int CQuiraWbLocalCommandManager::addAddPageCommand(std::int32_t redoPageNum, std::int32_t undoPageNum,
                                                   const std::string& before, const std::string& after) {
  return addCommand(std::shared_ptr<CQuiraWbPageCommand>(new (std::nothrow) CQuiraWbPageCommand(
      controller_, CQuiraWbPageCommand::kAdd, redoPageNum, undoPageNum, before, after)));
}

int CQuiraWbLocalCommandManager::addDelPageCommand(std::int32_t redoPageNum, std::int32_t undoPageNum,
                                                   const std::string& before, const std::string& after) {
  return addCommand(std::shared_ptr<CQuiraWbPageCommand>(new (std::nothrow) CQuiraWbPageCommand(
      controller_, CQuiraWbPageCommand::kDel, redoPageNum, undoPageNum, before, after)));
}

int CQuiraWbLocalCommandManager::addSelPageCommand(std::int32_t redoPageNum, std::int32_t undoPageNum,
                                                   const std::string& before, const std::string& after) {
  return addCommand(std::shared_ptr<CQuiraWbPageCommand>(new (std::nothrow) CQuiraWbPageCommand(
      controller_, CQuiraWbPageCommand::kSel, redoPageNum, undoPageNum, before, after)));
}

void CQuiraWbLocalCommandManager::beginGroup() {
  openGroup_ = std::make_shared<CQuiraWbGroupCommand>(controller_);
  groupHasContent_ = false;
}

int CQuiraWbLocalCommandManager::addUpdateToGroup(const shapeId& id, QzShapeInfo oldInfo, QzShapeInfo newInfo) {
  if (!openGroup_) return -2;
  openGroup_->addUpdate(id, std::move(oldInfo), std::move(newInfo));
  groupHasContent_ = true;
  return 0;
}

int CQuiraWbLocalCommandManager::endGroup() {
  if (groupHasContent_) {
    undoStack_.push_back(openGroup_);
    release(redoStack_);
    groupHasContent_ = false;
    notify();
  }
  // A committed group is closed too: a later update without beginGroup must not change (or push
  // again) the entry already on the undo stack.
  openGroup_.reset();
  return 0;
}

int CQuiraWbLocalCommandManager::cancelGroup() {
  if (groupHasContent_ && openGroup_) {
    openGroup_->undo();
    groupHasContent_ = false;
  }
  openGroup_.reset();
  return 0;
}

int CQuiraWbLocalCommandManager::undo() {
  if (undoStack_.empty()) return 0;
  IQuiraWbLocalCommandPtr command = std::move(undoStack_.back());
  undoStack_.pop_back();
  if (command->undo() == 0) redoStack_.push_back(std::move(command));
  notify();
  return 0;
}

int CQuiraWbLocalCommandManager::redo() {
  if (redoStack_.empty()) return 0;
  IQuiraWbLocalCommandPtr command = std::move(redoStack_.back());
  redoStack_.pop_back();
  if (command->redo() == 0) undoStack_.push_back(std::move(command));
  notify();
  return 0;
}

int CQuiraWbLocalCommandManager::clearUndo() {
  release(undoStack_);
  return 0;
}

int CQuiraWbLocalCommandManager::clearRedo() {
  release(redoStack_);
  return 0;
}

}  // namespace quira
