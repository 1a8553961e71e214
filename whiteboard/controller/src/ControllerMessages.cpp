// The message envelope and dispatch, "draw", senders, "wbctrl" and "setting".
#include <cmath>

#include "WbJson.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"
#include "quira/QuiraWireNames.h"
#include "quira/QzBase64.h"

namespace quira {

using wbjson::json;

std::uint32_t CQuiraWbControllerImpl::nowStamp() const {
  return static_cast<std::uint32_t>((steadyNowNs() - startTime_) / 1000000);
}

int CQuiraWbControllerImpl::sendToEngine(const std::string& text, int kind, bool flag) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onSendDataCb(text, kind, flag);
  return 0;
}

int CQuiraWbControllerImpl::onRecvMsg(const std::string& text) {
  try {
    const json msg = wbjson::parse(text);
    const std::string& cmd = wbjson::str(msg.at("cmd"));
    if (cmd == "message") {
      const std::uint64_t from = wbjson::decimalOf(msg.at("from"));
      const std::uint64_t to = msg.contains("to") ? wbjson::decimalOf(msg.at("to")) : 0;
      const std::string& b64 = wbjson::str(msg.at("message"));
      std::vector<std::uint8_t> data;
      Base64Decode(b64, b64.size(), data);
      std::lock_guard<std::mutex> lock(callbackMutex_);
      if (callback_) callback_->onCustomMessage(from, to, data.data(), data.size());
      return 0;
    }
    const std::uint64_t nodeId = msg.contains("nodeId") ? wbjson::decimalOf(msg.at("nodeId")) : 0;
    std::uint64_t userId = 0;
    if (msg.contains("userId")) {
      userId = wbjson::decimalOf(msg.at("userId"));
      const auto nameIt = msg.find("name");
      const std::string* name = nameIt != msg.end() ? &wbjson::str(*nameIt) : nullptr;
      std::lock_guard<std::mutex> lock(userNamesMutex_);
      auto [entry, added] = userNames_.try_emplace(userId);
      if (name && entry->second != *name) entry->second = *name;
      (void)added;
    }
    if (cmd == "draw") return parseDrawMsg(msg, userId, nodeId);
    if (cmd == "resource") {
      const std::string& type = wbjson::str(msg.at("resourceType"));
      if (type != "cursor" && type != "laserPointer") {
        QUIRA_LOG(3, "CQuiraWbControllerImpl::onRecvMsg str = " << linksForLog(text) << ", this = " << this);
      }
      const std::string& id = wbjson::str(msg.at("resourceId"));
      const json body = msg.contains("resource") ? msg.at("resource") : json();
      return parseResourceMsg(type, id, body, userId);
    }
    if (cmd == "setting") {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onRecvMsg str = " << linksForLog(text) << ", this = " << this);
      return onRecvSetting(msg);
    }
    if (cmd == "wbctrl") {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onRecvMsg str = " << linksForLog(text) << ", this = " << this);
      return onRecvPageCtrl(msg, nodeId);
    }
    if (cmd == "clear") return onRecvClear(msg);
    if (cmd == "notification") {
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onRecvMsg str = " << linksForLog(text) << ", this = " << this);
      return onRecvNotification(msg, nodeId);
    }
    return -1;
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::onRecvMsg str = " << linksForLog(text) << ", exception " << e.what()
                     << ", this = " << this);
    return -1;
  }
}

// ---- notification ----

int CQuiraWbControllerImpl::onRecvNotification(const json& msg, std::uint64_t nodeId) {
  const std::uint32_t event = static_cast<std::uint32_t>(stringToNotifyEvent(wbjson::str(msg.at("event"))));
  const std::int32_t result = wbjson::i32(msg.at("result"));
  if (result == 22) {
    QUIRA_LOG(3, "CQuiraWbControllerImpl::OnRecvMsg received token error notification event = " << event
                     << ", this = " << this);
  }
  const int code = result == 0 ? 0 : result == 21 ? -121 : result == 22 ? -122 : -2;
  return onHandleNotificationMsg(event, nodeId, code);
}

int CQuiraWbControllerImpl::onHandleNotificationMsg(std::uint32_t event, std::uint64_t nodeId, int code) {
  if (nodeId != nid_) return 0;
  if (event == 1) {
    // Only a granted request is reported as granted; a failure passes its code on.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onTokenStateChanged(code == 0 ? 0 : code);
  } else if (event == 2) {
    if (userRole_ == 0) {
      userRole_ = 1;
      propagateRole(1);
    }
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onTokenStateChanged(1);
  } else if ((event == 3 || event == 4) && code == -121) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::onHandleNotificationMsg no privilege event = " << event << ", this = " << this);
    userRole_ = 2;
    propagateRole(2);
  }
  return 0;
}

void CQuiraWbControllerImpl::propagateRole(std::uint32_t role) {
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    for (auto& [id, canvas] : canvases_) canvas->setUserRole(role);
  }
  std::lock_guard<std::mutex> lock(cmdObserverMutex_);
  if (cmdObserver_) cmdObserver_->onUserRoleChanged(role);
}

// ---- draw ----

int CQuiraWbControllerImpl::parseDrawMsg(const json& msg, std::uint64_t senderUserId, std::uint64_t senderNodeId) {
  QzShapeInfo info;
  ++objMsgRecvCnt_;
  try {
    const shapeId key{senderNodeId, wbjson::u32(msg.at("objSeq"))};
    std::string pageId = wbjson::str(msg.at("pageId"));
    if (!msg.contains("version")) {
      // Senders of the earlier protocol: match the page by its counter alone.
      const std::uint32_t counter = parseObjectId(pageId).second;
      std::lock_guard<std::recursive_mutex> lock(stateMutex_);
      for (const auto& [pid, canvas] : canvases_) {
        if (parseObjectId(pid).second == counter) pageId = pid;
      }
    }
    (void)wbjson::str(msg.at("ntpTime"));
    (void)wbjson::u32(msg.at("timestamp"));
    const json& body = msg.at("object");
    if (!body.is_object()) throw std::invalid_argument("object must be an object");
    info.type = stringToShapeType(wbjson::str(body.at("shape")));
    info.order = 2;
    if (body.contains("order")) {
      info.order = stringToOrderType(wbjson::str(body.at("order")));
      info.mask |= kMaskOrder;
    }
    if (body.contains("orderTime")) {
      info.orderTime = wbjson::str(body.at("orderTime"));
      info.mask |= kMaskOrder;
    }
    if (body.contains("data")) {
      const json& data = body.at("data");
      if (!data.is_array()) throw std::invalid_argument("data must be an array");
      info.points.reserve(data.size());
      for (const auto& v : data) info.points.push_back(wbjson::f32(v));
      info.mask |= kMaskPoints;
    }
    if (body.contains("text")) {
      info.text.content = wbjson::str(body.at("text"));
      const json& font = body.at("font");
      info.text.format = stringToFontStyle(wbjson::str(font.at("format")));
      info.text.size = wbjson::i32(font.at("size"));
      info.text.color = uint32ToColor(wbjson::u32(font.at("color")));
      if (font.contains("data")) info.text.fontData = wbjson::str(font.at("data"));
      info.mask |= kMaskText;
    }
    if (body.contains("style")) {
      const json& style = body.at("style");
      info.fillType = stringToFillType(wbjson::str(style.at("filltype")));
      info.fillColor = uint32ToColor(wbjson::u32(style.at("fillcolor")));
      info.lineColor = uint32ToColor(wbjson::u32(style.at("linecolor")));
      info.lineWidth = wbjson::u32(style.at("linewidth"));
      info.mask |= kMaskStyle;
    }
    if (body.contains("rgn")) {
      const json& rgn = body.at("rgn");
      // Fewer than four numbers is malformed; never read past the array.
      if (!rgn.is_array() || rgn.size() < 4) throw std::invalid_argument("rgn must hold four numbers");
      for (int i = 0; i < 4; ++i) info.region[i] = wbjson::f32(rgn.at(i));
      info.mask |= kMaskRegion;
    }
    if (body.contains("image")) {
      const json& img = body.at("image");
      info.image.width = wbjson::i32(img.at("width"));
      info.image.height = wbjson::i32(img.at("height"));
      info.image.url = wbjson::str(img.at("url"));
      if (img.contains("host")) info.image.host = wbjson::str(img.at("host"));
      if (img.contains("backHost")) info.image.backHost = wbjson::str(img.at("backHost"));
      info.mask |= kMaskImage;
    } else {
      info.image.url.clear();
    }
    for (const char* mediaKey : {"audio", "video"}) {
      if (!body.contains(mediaKey)) continue;
      const json& media = body.at(mediaKey);
      info.media.url = wbjson::str(media.at("url"));
      info.media.localPath = info.media.url;
      if (imageMgr_) {
        const std::string cached = imageMgr_->getMediaFromCache(info.media.url);
        if (!cached.empty()) info.media.localPath = cached;
      }
      if (media.contains("isPlaying")) {
        info.isPlaying = wbjson::boolean(media.at("isPlaying"));
        info.mask |= kMaskPlay;
      }
      if (media.contains("time")) {
        info.playTime = wbjson::f32(media.at("time"));
        info.mask |= kMaskPlay;
      }
      if (media.contains("repeatPlay")) {
        info.repeatPlay = wbjson::boolean(media.at("repeatPlay"));
        info.mask |= kMaskPlay;
      }
      info.mask |= kMaskMedia;
    }
    if (body.contains("visible")) {
      info.visible = wbjson::boolean(body.at("visible"));
      info.mask |= kMaskVisible;
    }
    return onHandleDrawObjMsg(pageId, key, senderUserId, info);
  } catch (const std::exception& e) {
    std::string whole;
    try {
      whole = wbjson::dumpForLog(msg);
    } catch (...) {
    }
    QUIRA_LOG(1, "CQuiraWbControllerImpl::parseDrawMsg str = " << linksForLog(whole) << ", exception " << e.what()
                     << ", this = " << this);
    return -1;
  }
}

std::string CQuiraWbControllerImpl::toDrawJson(const shapeId& key, const QzShapeInfo& info) {
  try {
    json msg;
    msg["cmd"] = "draw";
    msg["version"] = 2;
    msg["userId"] = std::to_string(info.userId);
    msg["name"] = nameOf(info.userId);
    msg["nodeId"] = std::to_string(key.first);
    msg["objSeq"] = key.second;
    msg["pageId"] = info.pageId;
    msg["ntpTime"] = ntpTime_;
    msg["timestamp"] = nowStamp();
    json body;
    body["shape"] = shapeTypeToString(info.type);
    if (info.mask & kMaskOrder) {
      body["order"] = orderTypeToString(info.order);
      body["orderTime"] = info.orderTime;
    }
    if (info.mask & kMaskPoints) body["data"] = info.points;
    switch (info.type) {
      case 6:
      case 18:
        if (info.mask & kMaskImage) {
          json img{{"url", info.image.url}, {"width", info.image.width}, {"height", info.image.height}};
          if (!info.image.host.empty() && !info.image.backHost.empty()) {
            img["host"] = info.image.host;
            img["backHost"] = info.image.backHost;
          }
          body["image"] = std::move(img);
        }
        break;
      case 7:
        if (info.mask & kMaskText) {
          body["text"] = info.text.content;
          body["font"] = json{{"format", fontStyleToString(info.text.format)},
                              {"color", colorToUint32(info.text.color)},
                              {"size", info.text.size},
                              {"data", info.text.fontData}};
        }
        break;
      case 16:
      case 17:
        if (info.mask & kMaskMedia) {
          json media{{"url", info.media.url}};
          if (isSynchronizer()) {
            media["isPlaying"] = info.isPlaying;
            media["time"] = info.playTime;
            media["repeatPlay"] = info.repeatPlay;
          }
          body[info.type == 16 ? "video" : "audio"] = std::move(media);
        }
        break;
      default:
        if (info.mask & kMaskStyle) {
          body["style"] = json{{"filltype", fillTypeToString(info.fillType)},
                               {"fillcolor", colorToUint32(info.fillColor)},
                               {"linecolor", colorToUint32(info.lineColor)},
                               {"linewidth", info.lineWidth}};
        }
        break;
    }
    if (info.mask & kMaskRegion) body["rgn"] = info.region;
    if (info.mask & kMaskVisible) body["visible"] = info.visible;
    msg["object"] = std::move(body);
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toDrawJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

int CQuiraWbControllerImpl::onHandleDrawObjMsg(const std::string& pageId, const shapeId& key, std::uint64_t creator,
                                               const QzShapeInfo& info) {
  QUIRA_LOG(5, "CQuiraWbControllerImpl::onHandleDrawObjMsg, pageId = " << pageId << ", shapeId = " << key.first
                   << " " << key.second << ", this = " << this);
  IQuiraWbCanvasPtr canvas = findCanvas(pageId);
  if (!canvas) return -2;
  if ((info.type == 6 && !info.image.url.empty()) || info.type == 18) {
    if (!imageMgr_) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::onHandleDrawObjMsg image manager is null" << ", this = " << this);
      return -5;
    }
    IQuiraImagePtr picture = imageMgr_->findImage(info.image.url);
    if (!picture) picture = imageMgr_->getImageFromCache(info.image.url);
    if (!picture) {
      if (info.type == 6) downloadImage(canvas, info, key, creator, 1);
      else downloadStamp(canvas, info, key, creator, 1);
      return 0;
    }
    canvas->drawShapeObj(key, creator, info);
    if (info.type == 6 && info.order == 0) {
      const QuiraImageInfo* desc = picture->getImageInfo();
      fitPageToImage(canvas, static_cast<float>(desc->width), static_cast<float>(desc->height));
    }
  } else {
    canvas->drawShapeObj(key, creator, info);
    if (info.type == 16 || info.type == 17) {
      IQzShapeObjPtr shape = canvas->getShapeObj(key);
      std::lock_guard<std::mutex> lock(callbackMutex_);
      if (callback_ && (info.mask & kMaskPlay)) callback_->onMediaShapeChanged(shape);
    }
  }
  if (canvas == currentCanvas()) {
    requestRedraw();
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onPageContentChanged();
  }
  return 0;
}

// ---- senders ----

int CQuiraWbControllerImpl::sendDrawObjInfo(const shapeId& key, const QzShapeInfo& info) {
  requestRedraw();
  const bool flag = info.type == 6 && info.order == 0;
  ++objMsgSendCnt_;
  const std::string text = toDrawJson(key, info);
  if (text.empty()) return -1;  // nothing built: nothing may reach the engine or a recording
  return sendToEngine(text, 0, flag);
}

int CQuiraWbControllerImpl::sendDocResourceInfo(const std::string& docId) {
  if (userRole_ == 2) return 1;
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return -5;
  const std::string text = toDocJson(*doc);
  if (text.empty()) return -1;
  return sendToEngine(text, 0, false);
}

int CQuiraWbControllerImpl::sendActiveResourceInfo() {
  if (userRole_ == 2) return 1;
  const std::string text = toActiveJson("activeDoc");
  if (text.empty()) return -1;
  return sendToEngine(text, 0, true);
}

int CQuiraWbControllerImpl::sendH5DocResourceInfo(const std::string& docId, int pageNum, int step) {
  if (userRole_ == 2) return 1;
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return -5;
  if (doc->kind != 1 && doc->kind != 4) return 1;
  const std::string text = toH5DocJson(*doc, pageNum, step);
  if (text.empty()) return -1;
  return sendToEngine(text, 0, true);
}

int CQuiraWbControllerImpl::sendThumbResourceInfo(const std::string& docId, const std::vector<std::string>& urls) {
  const std::string text = toThumbJson(docId, urls);
  if (text.empty()) return -1;
  return sendToEngine(text, 0, false);
}

int CQuiraWbControllerImpl::sendSizeConfigResourceInfo(std::uint32_t width, std::uint32_t height, bool limited) {
  const std::string text = toSizeConfigJson(width, height, limited);
  if (text.empty()) return -1;
  return sendToEngine(text, 0, false);
}

int CQuiraWbControllerImpl::sendStampResourceInfo(const std::string& stampId, const IQuiraImagePtr& image,
                                                  bool resizable, const QuiraStampEntry& entry) {
  const std::string text = toStampJson(stampId, image, resizable, entry.url);
  if (text.empty()) return -1;
  return sendToEngine(text, 0, true);
}

int CQuiraWbControllerImpl::sendSetting() {
  requestRedraw();
  const std::string text = toWbJson();
  if (text.empty()) return -1;
  return sendToEngine(text, 0, false);
}

int CQuiraWbControllerImpl::sendGetTokenCmd() {
  try {
    json msg{{"cmd", "gettoken"},
             {"userId", std::to_string(userId_)},
             {"name", userName_},
             {"nodeId", std::to_string(nid_.load())}};
    return sendToEngine(wbjson::dump(msg), 2, false);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::sendGetTokenCmd exception " << e.what() << ", this = " << this);
    return -1;
  }
}

int CQuiraWbControllerImpl::sendUserRole() {
  try {
    const std::uint32_t seq = eventSeq_++;
    json msg{{"cmd", "rolechanged"},
             {"userId", std::to_string(userId_)},
             {"eventId", std::to_string(userId_) + " " + std::to_string(seq)},
             {"role", userRole_ == 2 ? 1 : 0}};
    return sendToEngine(wbjson::dump(msg), 1, false);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::sendUserRole exception " << e.what() << ", this = " << this);
    return -1;
  }
}

int CQuiraWbControllerImpl::sendCustom(std::uint64_t target, bool broadcast, const std::uint8_t* bytes,
                                       std::size_t length) {
  try {
    std::string b64;
    Base64Encode(bytes, bytes ? length : 0, b64);
    json msg{{"cmd", "message"}, {"from", std::to_string(userId_)}, {"message", b64}};
    if (!broadcast) msg["to"] = std::to_string(target);
    return sendToEngine(wbjson::dump(msg), 2, false);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::sendCustom exception " << e.what() << ", this = " << this);
    return -1;
  }
}

int CQuiraWbControllerImpl::sendClearObjInfo(int clearType, std::uint64_t userId,
                                             const std::map<std::string, std::uint32_t>& pages,
                                             const std::vector<shapeId>& ids) {
  requestRedraw();
  try {
    json msg{{"cmd", "clear"}, {"userId", std::to_string(userId_)}, {"objType", "object"}, {"clearType", clearType}};
    if (clearType == 0) {
      json list = json::array();
      for (const auto& [pid, count] : pages) list.push_back(json{{"pageId", pid}, {"objCount", count}});
      json idList = json::array();
      for (const auto& key : ids) idList.push_back(json{{"nodeId", std::to_string(key.first)}, {"objSeq", key.second}});
      msg["pagelist"] = std::move(list);
      msg["id"] = std::move(idList);
    } else if (clearType == 1) {
      msg["id"] = std::to_string(userId);
    }
    if (userId != userId_) msg["verifytoken"] = 1;
    return sendToEngine(wbjson::dump(msg), userId == userId_ ? 0 : 2, false);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::sendClearObjInfo exception " << e.what() << ", this = " << this);
    return -1;
  }
}

int CQuiraWbControllerImpl::sendClearResource(int clearType, const std::string& type, const std::string& id) {
  try {
    json msg{{"cmd", "clear"},
             {"userId", std::to_string(userId_)},
             {"objType", "resource"},
             {"resourceType", type},
             {"clearType", clearType},
             {"id", json::array({id})}};
    return sendToEngine(wbjson::dump(msg), 0, false);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::sendClearResource exception " << e.what() << ", this = " << this);
    return -1;
  }
}

int CQuiraWbControllerImpl::activateDoc(const std::string& docId) {
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return -5;
  if (curFile_ && curFile_->webPage) {
    for (auto& [mediaId, state] : curFile_->medias) {
      state.play = false;
      state.updatedAt = static_cast<std::uint64_t>(steadyNowNs());
      curFile_->webPage->setMediaState(mediaId, false, state.position);
    }
    sendH5DocResourceInfo(curFileId_, static_cast<int>(curFile_->h5Page), static_cast<int>(curFile_->h5Step));
  }
  onSwitchDoc(doc);
  curFileId_ = docId;
  sendActiveResourceInfo();
  return 0;
}

int CQuiraWbControllerImpl::sendPageCustomMessage(const std::string& docId, const std::string& text) {
  auto doc = files_.getDocFileInfo(docId);
  if (doc && doc->webPage) doc->webPage->sendCustomMessage(text);
  return 0;
}

// ---- wbctrl ----

int CQuiraWbControllerImpl::sendWhiteBoardCtrlInfo(std::uint32_t action, const std::string& pageId,
                                                   std::uint32_t pageNum) {
  if (userRole_ == 2 && action != 1) return 1;
  const std::uint32_t code = action & 0xFFFF;
  std::string text;
  try {
    json body{{"action", ctrlActionToString(static_cast<std::int32_t>(code))}};
    if (code >= 3 && code <= 5) {
      body["pageId"] = pageId;
      body["recAct"] = (action & 0x10000) != 0;
      body["resourceId"] = curFileId_;
    }
    if (code == 3) body["pageNum"] = pageNum;
    if (code == 3 || code == 4) body["autoSwitch"] = (action & 0x20000) != 0;
    json msg{{"cmd", "wbctrl"},
             {"userId", std::to_string(userId_)},
             {"name", userName_},
             {"nodeId", std::to_string(nid_.load())},
             {"wbctrl", std::move(body)}};
    if (code == 1) msg["cache"] = 1;
    text = wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::sendWhiteBoardCtrlInfo exception " << e.what() << ", this = " << this);
    return -1;
  }
  QUIRA_LOG(3, "CQuiraWbControllerImpl::sendWhiteBoardCtrlInfo str = " << text << ", this = " << this);
  return sendToEngine(text, 0, code >= 3 && code <= 5);
}

int CQuiraWbControllerImpl::onRecvPageCtrl(const json& msg, std::uint64_t senderNode) {
  const json& body = msg.at("wbctrl");
  if (!body.is_object()) throw std::invalid_argument("wbctrl must be an object");
  const std::string docId = body.contains("resourceId") ? wbjson::str(body.at("resourceId")) : curFileId_;
  const std::int32_t code = stringToCtrlAction(wbjson::str(body.at("action")));
  if (code >= 3 && code <= 5) {
    const std::string& pageId = wbjson::str(body.at("pageId"));
    const int pageNum = body.contains("pageNum") ? wbjson::i32(body.at("pageNum")) : -1;
    const bool autoSwitch = body.contains("autoSwitch") ? wbjson::boolean(body.at("autoSwitch")) : code != 4;
    const bool recAct = wbjson::boolean(body.at("recAct"));
    const std::uint32_t word =
        static_cast<std::uint32_t>(code) | (recAct ? 0x10000u : 0u) | (autoSwitch ? 0x20000u : 0u);
    return onHandlePageMsg(word, docId, pageId, pageNum, senderNode);
  }
  if (code == 1) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onStarted();
  }
  return 0;
}

int CQuiraWbControllerImpl::onHandlePageMsg(std::uint32_t word, const std::string& docId, const std::string& pageId,
                                            int pageNum, std::uint64_t senderNode) {
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::onHandlePageMsg not found fileId " << docId << ", this = " << this);
    return -5;
  }
  const std::uint32_t code = word & 0xFFFF;
  const bool autoSwitch = (word & 0x20000) != 0;
  int before = 0;
  std::string prevId, newId;
  if (code == 3) {
    before = pageNum;
    addPage(doc, pageNum, pageId, prevId, newId, autoSwitch);
  } else if (code == 4) {
    before = static_cast<int>(doc->curPageNo);
    delPage(doc, pageId, prevId, newId, autoSwitch);
  } else if (code == 5) {
    before = static_cast<int>(doc->curPageNo);
    selectPage(doc, pageId, prevId, newId);
  }
  const int after = static_cast<int>(doc->curPageNo);
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onHandlePageMsg type " << word << "," << before << "," << after << ","
                   << pageNum << "," << prevId << "," << newId << "," << pageId << ", this = " << this);
  if (static_cast<int>(doc->pageCount) < after) return 0;
  std::lock_guard<std::mutex> lock(cmdObserverMutex_);
  const bool own = senderNode == nid_;
  if (cmdObserver_ && own && (word & 0x10000)) {
    cmdObserver_->onPageAction(static_cast<int>(code), before, after, prevId, newId);
  }
  if (own) {
    sendDocResourceInfo(docId);
    if (docId == "default") {
      curPageList_ = doc->joinPageIds();
      ++pageMsgCount_;
      sendSetting();
    }
  }
  requestRedraw();
  if (docId == curFileId_) {
    notifyPageChanged(static_cast<std::uint32_t>(after), doc->pageCount);
    QUIRA_LOG(3, "CQuiraWbControllerImpl::onHandlePageMsg " << after << "," << doc->pageCount << ", this = " << this);
  }
  return 0;
}

void CQuiraWbControllerImpl::resendContent(const std::string& pageId) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  auto sendShapes = [this](const IQuiraWbCanvasPtr& canvas, bool ownOnly) {
    std::vector<std::pair<shapeId, IQzShapeObjPtr>> shapes;
    canvas->enumShapeObj(
        true, [&shapes](void*, const shapeId& key, const IQzShapeObjPtr& shape) { shapes.emplace_back(key, shape); },
        nullptr);
    IQzShapeObjPtr bg = canvas->getBgShapeObj();
    for (auto& [key, shape] : shapes) {
      if (!shape) continue;
      if (ownOnly && shape != bg && shape->getOwner() != userId_) continue;
      QzShapeInfo info;
      info.mask = kMaskAllButRegion;
      shape->getShapeInfo(info);
      sendDrawObjInfo(key, info);
    }
  };
  if (!pageId.empty()) {
    if (IQuiraWbCanvasPtr canvas = findCanvas(pageId)) {
      sendShapes(canvas, false);
      return;
    }
  }
  std::vector<QuiraWbFilePtr> docs;
  files_.forEachDocFile([&docs](void*, const std::string&, const QuiraWbFilePtr& d) { docs.push_back(d); }, nullptr);
  for (const auto& doc : docs) {
    sendDocResourceInfo(doc->fileId);
    if (!doc->thumbUrls.empty()) sendThumbResourceInfo(doc->fileId, doc->thumbUrls);
    if ((doc->kind == 1 || doc->kind == 4) && isSynchronizer()) {
      sendH5DocResourceInfo(doc->fileId, static_cast<int>(doc->h5Page), static_cast<int>(doc->h5Step));
    }
  }
  if (isSynchronizer()) sendActiveResourceInfo();
  for (const auto& [pid, canvas] : canvases_) sendShapes(canvas, true);
  if (visionState_ == 1) sendVisionResourceInfo(false);
}

// ---- setting ----

std::string CQuiraWbControllerImpl::toWbJson() {
  try {
    json body{{"bgcolor", colorToUint32(getBgColor())}};
    if (curFileId_ == "default") {
      body["pageId"] = curPageId_;
      body["curpage"] = curPageList_;
      body["ver"] = pageMsgCount_;
    }
    if (ratioMode_ == 2) body["winShared"] = windowShared_;
    json msg{{"cmd", "setting"},
             {"userId", std::to_string(userId_)},
             {"name", userName_},
             {"nodeId", std::to_string(nid_.load())},
             {"objSeq", 0},
             {"ntpTime", ntpTime_},
             {"timestamp", nowStamp()},
             {"version", 2},
             {"setting", std::move(body)}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toWbJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

int CQuiraWbControllerImpl::onRecvSetting(const json& msg) {
  const json& body = msg.at("setting");
  if (!body.is_object()) throw std::invalid_argument("setting must be an object");
  if (!msg.contains("version")) {
    const std::string& curpage = wbjson::str(body.at("curpage"));
    const std::vector<std::string> ids = QuiraWbFileManager::parsePageList(curpage);
    for (std::size_t i = 1; i < ids.size(); ++i) {
      if (ids[i] == ids[i - 1]) return -2;
    }
    bool stale = false;
    if (body.contains("ver")) {
      const std::uint32_t ver = wbjson::u32(body.at("ver"));
      if (ver < pageMsgCount_) stale = true;
      else pageMsgCount_ = ver;
    }
    if (stale) return 0;
    curPageId_ = wbjson::str(body.at("pageId"));
    curPageList_ = curpage;
    syncPage(ids);
  }
  if (body.contains("winShared")) {
    windowShared_ = wbjson::boolean(body.at("winShared"));
    if (ratioMode_ == 3) setRenderLocal(!windowShared_);
  }
  requestRedraw();
  return 0;
}

void CQuiraWbControllerImpl::setBgColor(float r, float g, float b, float a) {
  bgColor_[0] = r;
  bgColor_[1] = g;
  bgColor_[2] = b;
  bgColor_[3] = a;
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    for (auto& [id, canvas] : canvases_) canvas->setBgColor(bgColor_);
  }
  requestRedraw();
  QUIRA_LOG(3, "CQuiraWbControllerImpl::setBgColor r:" << r << " g:" << g << " b:" << b << " a:" << a);
}

void CQuiraWbControllerImpl::setBgRenderMode(int mode) {
  vision_.bgFitMode = static_cast<std::uint32_t>(mode);
  if (mode_ == 1) return;
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  for (auto& [id, canvas] : canvases_) {
    IQzShapeObjPtr bg = canvas->getBgShapeObj();
    if (!bg) continue;
    QzShapeInfo info;
    info.mask = kMaskImage;
    bg->getShapeInfo(info);
    if (info.image.url.empty()) continue;
    fitPageToImage(canvas, static_cast<float>(info.image.width), static_cast<float>(info.image.height));
  }
}

int CQuiraWbControllerImpl::setBgImageFiles(const std::vector<std::string>& urls) {
  auto doc = curFile_;
  if (!doc) return -5;
  for (std::size_t i = doc->pageCount; i < urls.size(); ++i) {
    const std::string pid = makeObjectId(nid_, objectSeq_++);
    if (!createCanvas(pid, curFileId_, false)) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::setBgImageFiles create canvas failed" << ", this = " << this);
      return -3;
    }
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    doc->pageIds.push_back(pid);
    doc->pageCount = static_cast<std::uint32_t>(doc->pageIds.size());
  }
  sendDocResourceInfo(curFileId_);
  notifyPageChanged(doc->curPageNo, doc->pageCount);
  setBgFiles(doc, urls, "", "");
  return 0;
}

int CQuiraWbControllerImpl::setH5File(const std::string& url, const std::string& download) {
  if (url.empty()) return -4;
  auto doc = curFile_;
  if (!doc) return -5;
  doc->curPageId = doc->pageIds.empty() ? std::string() : doc->pageIds[0];
  QUIRA_LOG(3, "CQuiraWbControllerImpl::setH5File openWebPage " << doc->fileId << ", this = " << this);
  doc->setDocInfo(1, url, download);
  sendH5DocResourceInfo(doc->fileId, static_cast<int>(doc->h5Page), static_cast<int>(doc->h5Step));
  openBgFile(doc, download, url);
  return 0;
}

int CQuiraWbControllerImpl::updateH5File(const std::string& docId, const std::string& url, const std::string& download,
                                         const std::vector<std::string>& thumbs) {
  QUIRA_LOG(3, "CQuiraWbControllerImpl::updateH5File fileId=" << docId << ",url=" << urlForLog(url) << ",download=" << urlForLog(download)
                   << ", this = " << this);
  if (url.empty()) return -4;
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return 0;
  if (url != doc->url || download != doc->download) {
    doc->setDocInfo(1, url, download);
    sendH5DocResourceInfo(docId, static_cast<int>(doc->h5Page), static_cast<int>(doc->h5Step));
    openBgFile(doc, download, url);
  }
  setThumbs(doc, thumbs);
  return 0;
}

}  // namespace quira
