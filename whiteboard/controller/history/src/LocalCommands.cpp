// The recorded edits: each applies or removes shape records through the controller, which redraws
// locally and sends the message, and ignores what the controller answers.
#include <map>
#include <vector>

#include "quira/CQuiraWbLocalCommandManager.h"

namespace quira {

namespace {

void apply(IQuiraWbController& c, const shapeId& id, const QzShapeInfo& info) {
  c.drawShapeObj(id, info);
  c.sendDrawObjInfo(id, info);
}

void remove(IQuiraWbController& c, const shapeId& id, const QzShapeInfo& info) {
  c.clearShapeObj(id, 0, 0);
  c.sendClearObjInfo(0, info.userId, std::map<std::string, std::uint32_t>{{info.pageId, 1}},
                     std::vector<shapeId>{id});
}

// Takes over the parts of `from` that `mask` names, restricted to `parts`.
void mergeParts(QzShapeInfo& into, const QzShapeInfo& from, std::uint16_t mask, std::uint16_t parts) {
  const std::uint16_t m = mask & parts;
  if (m & kMaskPoints) {
    into.points = from.points;
    into.rotation = from.rotation;
    into.rotationFlagA = from.rotationFlagA;
    into.rotationFlagB = from.rotationFlagB;
  }
  if (m & kMaskStyle) into.setStyle(from.style());
  if (m & kMaskText) into.text = from.text;
  if (m & kMaskOrder) {
    into.order = from.order;
    into.orderTime = from.orderTime;
  }
  if (m & kMaskRegion) into.region = from.region;
  if (m & kMaskVisible) into.visible = from.visible;
  into.mask |= mask;
}

}  // namespace

CQuiraWbCreateCommand::CQuiraWbCreateCommand(IQuiraWbControllerPtr controller, const shapeId& id, QzShapeInfo info)
    : controller_(std::move(controller)), id_(id), info_(std::move(info)) {}
int CQuiraWbCreateCommand::redo() {
  if (controller_) apply(*controller_, id_, info_);
  return 0;
}
int CQuiraWbCreateCommand::undo() {
  if (controller_) remove(*controller_, id_, info_);
  return 0;
}

CQuiraWbUpdateCommand::CQuiraWbUpdateCommand(IQuiraWbControllerPtr controller, const shapeId& id,
                                             QzShapeInfo oldInfo, QzShapeInfo newInfo)
    : controller_(std::move(controller)), id_(id), newInfo_(std::move(newInfo)), oldInfo_(std::move(oldInfo)) {}
int CQuiraWbUpdateCommand::redo() {
  if (controller_) apply(*controller_, id_, newInfo_);
  return 0;
}
int CQuiraWbUpdateCommand::undo() {
  if (controller_) apply(*controller_, id_, oldInfo_);
  return 0;
}

CQuiraWbGroupCommand::CQuiraWbGroupCommand(IQuiraWbControllerPtr controller) : controller_(std::move(controller)) {}

int CQuiraWbGroupCommand::redo() {
  if (!controller_) return 0;
  for (const auto& [id, entry] : updates_) {
    const QzShapeInfo oldInfo = entry.first, newInfo = entry.second;
    if (newInfo.mask != 0) apply(*controller_, id, newInfo);
    else remove(*controller_, id, oldInfo);
  }
  return 0;
}

int CQuiraWbGroupCommand::undo() {
  if (!controller_) return 0;
  for (const auto& [id, entry] : updates_) {
    const QzShapeInfo oldInfo = entry.first;
    apply(*controller_, id, oldInfo);
  }
  return 0;
}

int CQuiraWbGroupCommand::addUpdate(const shapeId& id, QzShapeInfo oldInfo, QzShapeInfo newInfo) {
  auto it = updates_.find(id);
  if (it == updates_.end()) {
    updates_.emplace(id, std::make_pair(std::move(oldInfo), std::move(newInfo)));
    return 0;
  }
  // The newest state of every part; the oldest position and region, so undo goes back to where
  // the action started.
  constexpr std::uint16_t kAllParts = kMaskPoints | kMaskStyle | kMaskText | kMaskOrder | kMaskRegion | kMaskVisible;
  constexpr std::uint16_t kOldParts = kMaskStyle | kMaskText | kMaskOrder | kMaskVisible;
  mergeParts(it->second.second, newInfo, newInfo.mask, kAllParts);
  mergeParts(it->second.first, oldInfo, oldInfo.mask, kOldParts);
  return 0;
}

CQuiraWbPageCommand::CQuiraWbPageCommand(IQuiraWbControllerPtr controller, Kind kind, std::int32_t redoPageNum,
                                         std::int32_t undoPageNum, std::string pageIdBefore, std::string pageIdAfter)
    : controller_(std::move(controller)),
      kind_(kind),
      redoPageNum_(redoPageNum),
      undoPageNum_(undoPageNum),
      pageIdBefore_(std::move(pageIdBefore)),
      pageIdAfter_(std::move(pageIdAfter)) {}

int CQuiraWbPageCommand::redo() {
  if (!controller_) return 0;
  const auto n = static_cast<std::uint32_t>(redoPageNum_);
  switch (kind_) {
    case kAdd: controller_->sendWhiteBoardCtrlInfo(3, pageIdAfter_, n); break;
    case kDel: controller_->sendWhiteBoardCtrlInfo(4, pageIdBefore_, n); break;
    case kSel: controller_->sendWhiteBoardCtrlInfo(5, pageIdAfter_, n); break;
  }
  return 0;
}

int CQuiraWbPageCommand::undo() {
  if (!controller_) return 0;
  const auto n = static_cast<std::uint32_t>(undoPageNum_);
  switch (kind_) {
    case kAdd: controller_->sendWhiteBoardCtrlInfo(4, pageIdAfter_, n); break;
    case kDel: controller_->sendWhiteBoardCtrlInfo(3, pageIdBefore_, n); break;
    case kSel: controller_->sendWhiteBoardCtrlInfo(5, pageIdBefore_, n); break;
  }
  return 0;
}

}  // namespace quira
