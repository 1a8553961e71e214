// Pages, steps, stamps and the background: page commands go out as "wbctrl" messages, a PDF page
// change stays local.
#include "quira/CQuiraWbExternalControllerImpl.h"
#include "quira/QuiraUtils.h"
#include "voz/event_loop.h"

namespace quira {

namespace {
constexpr std::int64_t kTurnGapNs = 300 * 1000000LL;
constexpr std::uint32_t kOwnAction = 0x10000;  // "recAct": the local user's own command
constexpr std::uint32_t kAutoSwitch = 0x20000;
}  // namespace

bool CQuiraWbExternalControllerImpl::turnAllowed() {
  const std::int64_t now = steadyNowNs();
  if (now - pageTurnAt_.load() < kTurnGapNs) return false;
  pageTurnAt_ = now;
  return true;
}

void CQuiraWbExternalControllerImpl::sendPageCommand(std::uint32_t command, std::uint32_t pageNum,
                                                     const std::string& pageId) {
  finishDrawing();
  if (!controller_) return;
  controller_->sendH5DocResourceInfo(controller_->getCurDocId(), static_cast<int>(pageNum), 0);
  controller_->sendWhiteBoardCtrlInfo(command, pageId, pageNum);
}

void CQuiraWbExternalControllerImpl::switchPdfPage(std::uint32_t pageNum) {
  if (hop([this, pageNum] { switchPdfPage(pageNum); })) return;
  finishDrawing();
  if (controller_) controller_->selectPdfPage(pageNum);
}

int CQuiraWbExternalControllerImpl::addPage(std::int32_t pageNum, bool switchTo) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (!controller_) return -5;
  if (controller_->getCurDocType() != 0) return -7;
  std::string id;
  auto n = static_cast<std::uint32_t>(pageNum);
  controller_->getPageId(id, 3, n, switchTo);
  if (id.empty()) return -2;
  const std::uint32_t command = 3 | kOwnAction | (switchTo ? kAutoSwitch : 0);
  if (!hop([this, command, n, id] { sendPageCommand(command, n, id); })) sendPageCommand(command, n, id);
  return 0;
}

int CQuiraWbExternalControllerImpl::deletePage(std::int32_t pageNum, bool switchTo) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (!controller_) return -5;
  if (controller_->getCurDocType() != 0) return -7;
  std::string id;
  auto n = static_cast<std::uint32_t>(pageNum);
  controller_->getPageId(id, 4, n, true);
  if (id.empty()) return -2;
  const std::uint32_t command = 4 | kOwnAction | (switchTo ? kAutoSwitch : 0);
  if (!hop([this, command, n, id] { sendPageCommand(command, n, id); })) sendPageCommand(command, n, id);
  return 0;
}

int CQuiraWbExternalControllerImpl::turnPage(std::uint32_t kind) {
  std::string id;
  std::uint32_t n = 0;
  controller_->getPageId(id, kind, n, true);
  if (id.empty()) return -2;
  if (id == "pdf-page") {
    switchPdfPage(n);
    return 0;
  }
  constexpr std::uint32_t command = 5 | kOwnAction;
  if (!hop([this, n, id] { sendPageCommand(command, n, id); })) sendPageCommand(command, n, id);
  return 0;
}

int CQuiraWbExternalControllerImpl::selectPage(std::int32_t pageNum) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (!controller_) return -5;
  std::string id;
  auto n = static_cast<std::uint32_t>(pageNum);
  controller_->getPageId(id, 5, n, true);
  if (id.empty()) return -2;
  if (id == "pdf-page") {
    switchPdfPage(n);
    return 0;
  }
  constexpr std::uint32_t command = 5 | kOwnAction;
  if (!hop([this, n, id] { sendPageCommand(command, n, id); })) sendPageCommand(command, n, id);
  return 0;
}

int CQuiraWbExternalControllerImpl::nextPage() {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (!controller_) return -5;
  if (!turnAllowed()) return 1;
  return turnPage(6);
}

int CQuiraWbExternalControllerImpl::prevPage() {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (!controller_) return -5;
  if (!turnAllowed()) return 1;
  return turnPage(7);
}

int CQuiraWbExternalControllerImpl::nextStep() {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (!turnAllowed()) return 1;
  if (hop([this] {
        if (controller_) controller_->nextStep();
      }))
    return 0;
  if (controller_) controller_->nextStep();
  return 0;
}

int CQuiraWbExternalControllerImpl::prevStep() {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (!turnAllowed()) return 1;
  if (hop([this] {
        if (controller_) controller_->prevStep();
      }))
    return 0;
  return controller_ ? controller_->prevStep() : 0;
}

int CQuiraWbExternalControllerImpl::addStamp(std::string id, std::string source, bool flag) {
  if (!checkInit()) return -8;
  if (hop([this, id, source, flag] { addStamp(id, source, flag); })) return 0;
  if (!controller_) return -5;
  controller_->addStamp(id, source, flag);
  return 0;
}

int CQuiraWbExternalControllerImpl::setCurrentStamp(std::string id) {
  if (!checkInit()) return -8;
  if (roleRefused()) return -121;
  if (hop([this, id] { setCurrentStamp(id); })) return 0;
  if (!controller_) return -5;
  controller_->setStamp(id);
  return 0;
}

int CQuiraWbExternalControllerImpl::setBackgroundColor(QuiraColor c) {
  if (!checkInit()) return -8;
  if (hop([this, c] { setBackgroundColor(c); })) return 0;
  if (!controller_) return -5;
  controller_->setBgColor(c.r, c.g, c.b, c.a);
  return 0;
}

QuiraColor CQuiraWbExternalControllerImpl::getBackgroundColor() {
  return controller_ ? controller_->getBgColor() : QuiraColor{};
}

int CQuiraWbExternalControllerImpl::jumpTo(std::uint32_t number, std::string target) {
  if (!checkInit()) return -8;
  if (hop([this, number, target] { jumpTo(number, target); })) return 0;
  return controller_ ? controller_->jumpTo(number, target) : 0;
}

}  // namespace quira
