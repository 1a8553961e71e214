// "clear" reception and the local clear operations that write clear messages.
#include "WbJson.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

using wbjson::json;

int CQuiraWbControllerImpl::onRecvClear(const json& msg) {
  if (!msg.contains("objType") || !msg.at("objType").is_string()) return 0;
  const std::string& objType = msg.at("objType").get_ref<const std::string&>();
  if (objType == "object") {
    const int clearType = wbjson::i32(msg.at("clearType"));
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    QUIRA_LOG(3, "CQuiraWbControllerImpl::OnRecvMsg(obj) clearType = " << clearType << ", this = " << this);
    if (clearType == 1) {
      const std::uint64_t user = wbjson::decimalOf(msg.at("id"));
      for (auto& [pid, canvas] : canvases_) canvas->clearShapeObjByOwner(user, 255);
    } else if (clearType == 0) {
      const json& ids = msg.at("id");
      const json& pages = msg.at("pagelist");
      if (!ids.is_array() || !pages.is_array()) throw std::invalid_argument("clear lists must be arrays");
      std::size_t cursor = 0;
      for (const auto& entry : pages) {
        const std::string& pid = wbjson::str(entry.at("pageId"));
        const std::uint64_t count = wbjson::u64(entry.at("objCount"));
        IQuiraWbCanvasPtr canvas = findCanvas(pid);
        if (canvas) {
          QUIRA_LOG(3, "CQuiraWbControllerImpl::OnRecvMsg clear pageId = " << pid << ", count = " << count
                           << ", this = " << this);
        }
        for (std::uint64_t k = 0; k < count && cursor < ids.size(); ++k, ++cursor) {
          // A page without a canvas here still consumes its ids, so the next page gets its own.
          if (!canvas) continue;
          const json& id = ids.at(cursor);
          const std::string& node = wbjson::str(id.at("nodeId"));
          const std::uint32_t seq = wbjson::u32(id.at("objSeq"));
          std::uint64_t nodeId = 0;
          try {
            nodeId = wbjson::decimal(node);
          } catch (const std::logic_error&) {
            continue;  // one bad id must not keep the rest of the list on the board
          }
          canvas->clearShapeObj(shapeId{nodeId, seq});
        }
      }
    } else {
      for (auto& [pid, canvas] : canvases_) canvas->clearAllShapeObj(255);
    }
  } else if (objType == "resource") {
    const int clearType = wbjson::i32(msg.at("clearType"));
    QUIRA_LOG(3, "CQuiraWbControllerImpl::OnRecvMsg(resource) clearType = " << clearType << ", this = " << this);
    if (clearType != 0) return 0;
    const json& ids = msg.at("id");
    if (!ids.is_array()) throw std::invalid_argument("id must be an array");
    const std::string& type = wbjson::str(msg.at("resourceType"));
    if (type == "doc") {
      for (const auto& v : ids) {
        const std::string& id = wbjson::str(v);
        auto doc = files_.getDocFileInfo(id);
        if (!doc) continue;
        closeH5Page(doc);
        closePdfPage(doc);
        removeDocCanvases(doc);
        if (files_.clearDocFile(id) == 0) {
          std::lock_guard<std::mutex> lock(callbackMutex_);
          if (callback_) callback_->onDocFileRemoved(0, id);
        } else {
          QUIRA_LOG(1, "CQuiraWbController::onRecvMsg clear doc file failed " << id << ", this = " << this);
        }
      }
    } else if (type == "h5" || type == "external-h5") {
      for (const auto& v : ids) {
        const std::string& id = wbjson::str(v);
        const auto dash = id.find('-');
        auto doc = files_.getDocFileInfo(dash == std::string::npos ? id : id.substr(0, dash));
        if (!doc) {
          QUIRA_LOG(1, "CQuiraWbController::onRecvMsg clear h5 file failed " << id << ", this = " << this);
          return -2;
        }
        closeH5Page(doc);
      }
    } else if (type == "vision") {
      onVisionShareCleared();
    } else if (type == "laserPointer") {
      // Only the shape goes: the clear of the own pointer is the echo of our own message, and
      // sending it again would circulate it for ever.
      std::vector<std::uint64_t> users;
      for (const auto& v : ids) users.push_back(wbjson::decimalOf(v));
      for (std::uint64_t user : users) dropLaserShape(user);
    } else if (type == "cursor") {
      std::vector<std::uint64_t> users;
      for (const auto& v : ids) users.push_back(wbjson::decimalOf(v));
      for (std::uint64_t user : users) {
        {
          std::lock_guard<std::mutex> lock(remoteCursorsMutex_);
          remoteCursors_.erase(user);
        }
        std::lock_guard<std::mutex> lock(cmdObserverMutex_);
        if (cmdObserver_) cmdObserver_->onCursorRemoved(user);
      }
    }
  }
  requestRedraw();
  return 0;
}

namespace {
struct ClearList {
  std::map<std::string, std::uint32_t> table;
  std::vector<shapeId> ids;
  std::vector<std::string> cleared;

  // Lists the objects of `owner` (0: everybody) of kinds `kinds` on one page.
  void collect(const IQuiraWbCanvasPtr& canvas, std::uint64_t owner, std::uint32_t kinds) {
    std::vector<shapeId> found;
    canvas->getShapeObjIds(owner, static_cast<int>(kinds), found);
    if (!found.empty()) {
      table[canvas->getPageId()] = static_cast<std::uint32_t>(found.size());
      ids.insert(ids.end(), found.begin(), found.end());
    }
    if (kinds != 2) cleared.push_back(canvas->getPageId());
  }
};
}  // namespace

int CQuiraWbControllerImpl::clearWhiteBoard(bool curPageOnly, std::uint32_t kinds) {
  return clearObjects(0, curPageOnly, kinds);
}

int CQuiraWbControllerImpl::clearUserShapeObj(std::uint64_t userId, bool curPageOnly, std::uint32_t kinds) {
  return clearObjects(userId, curPageOnly, kinds);
}

int CQuiraWbControllerImpl::clearObjects(std::uint64_t owner, bool curPageOnly, std::uint32_t kinds) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  ClearList list;
  std::vector<IQuiraWbCanvasPtr> concerned;
  if (curPageOnly) {
    if (curCanvas_) {
      list.collect(curCanvas_, owner, kinds);
      concerned.push_back(curCanvas_);
    }
    if (!list.ids.empty()) sendClearObjInfo(0, owner, list.table, list.ids);
  } else if (kinds == 255) {
    sendClearObjInfo(owner == 0 ? 2 : 1, owner, {}, {});
    for (auto& [pid, canvas] : canvases_) {
      list.cleared.push_back(pid);
      concerned.push_back(canvas);
    }
  } else {
    for (auto& [pid, canvas] : canvases_) {
      list.collect(canvas, owner, kinds);
      concerned.push_back(canvas);
    }
    if (!list.ids.empty()) sendClearObjInfo(0, owner, list.table, list.ids);
  }
  // Other users' objects go when their owners receive the message.
  if (owner != 0 && owner == userId_) {
    for (auto& canvas : concerned) canvas->clearShapeObjByOwner(owner, static_cast<int>(kinds));
  }
  std::lock_guard<std::mutex> obs(cmdObserverMutex_);
  if (cmdObserver_) cmdObserver_->onPagesCleared(list.cleared);
  return 0;
}

int CQuiraWbControllerImpl::clearFileShapeObj(const std::string& docId, std::uint32_t kinds) {
  ClearList list;
  if (auto doc = files_.getDocFileInfo(docId)) {
    for (const auto& pid : doc->pageIds) {
      if (IQuiraWbCanvasPtr canvas = findCanvas(pid)) list.collect(canvas, 0, kinds);
    }
    if (!list.ids.empty()) sendClearObjInfo(0, 0, list.table, list.ids);
  }
  std::lock_guard<std::mutex> obs(cmdObserverMutex_);
  if (cmdObserver_) cmdObserver_->onPagesCleared(list.cleared);
  return 0;
}

int CQuiraWbControllerImpl::clearShapeObj(const shapeId& key, std::int64_t, std::int64_t) {
  if (IQuiraWbCanvasPtr canvas = currentCanvas()) canvas->clearShapeObj(key);
  return 0;
}

int CQuiraWbControllerImpl::releaseRenderResources() {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  for (auto& [pid, canvas] : canvases_) canvas->releaseGLResources();
  for (auto& canvas : retiredCanvases_) canvas->releaseGLResources();
  retiredCanvases_.clear();
  std::lock_guard<std::recursive_mutex> shapes(shapesMutex_);
  for (auto& [key, shape] : shapes_) shape->releaseGLResources();
  return 0;
}

}  // namespace quira
