// "resource" messages: reader, writers and what received documents do to the model.
#include <fstream>
#include <iterator>

#include "WbJson.h"
#include "quira/CQuiraWbControllerImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

using wbjson::json;

namespace {
std::string docIdBeforeDash(const std::string& id) {
  const auto dash = id.find('-');
  return dash == std::string::npos ? id : id.substr(0, dash);
}
}  // namespace

int CQuiraWbControllerImpl::parseResourceMsg(const std::string& type, const std::string& id, const json& body,
                                             std::uint64_t sender) {
  static const char* const kTypes[] = {"doc",          "active",     "h5",         "external-h5",
                                       "thumbUrl",     "vision",     "laserPointer", "synchronizer",
                                       "pageVision",   "sizeConfig", "stamp",      "cursor"};
  bool known = false;
  for (const char* t : kTypes) known = known || type == t;
  if (!known) {
    QUIRA_LOG(1, "CQuiraWbController::parseResourceMsg invalid resource type" << ", this = " << this);
    return -1;
  }
  try {
    if (!body.is_object()) throw std::invalid_argument("resource must be an object");
    if (type == "doc") {
      const std::string name = body.contains("name") ? wbjson::str(body.at("name")) : id;
      const std::string fileKey = body.contains("fileKey") ? wbjson::str(body.at("fileKey")) : std::string();
      std::vector<std::string> pages;
      const json& list = body.at("pagelist");
      if (!list.is_array()) throw std::invalid_argument("pagelist must be an array");
      for (const auto& p : list) pages.push_back(wbjson::str(p));
      const std::string& curPage = wbjson::str(body.at("curpage"));
      const std::uint32_t ver = wbjson::u32(body.at("ver"));
      std::uint64_t creator = userId_;
      if (id != "default" && body.contains("creator")) {
        try {
          creator = wbjson::decimalOf(body.at("creator"));
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
      }
      if (int r = onHandleDocResource(id, name, fileKey, creator); r != 0) return r;
      if (!body.contains("pdf")) {
        onHandleDocResource(id, pages, curPage, ver);
      } else {
        const json& pdf = body.at("pdf");
        onHandlePdfDocResource(id, curPage, wbjson::str(pdf.at("url")), wbjson::str(pdf.at("download")),
                               wbjson::u32(pdf.at("pageNum")), wbjson::f32(pdf.at("y")), ver);
      }
      auto doc = files_.getDocFileInfo(id);
      if (ratioMode_ == 3) {
        if (body.contains("width") && body.contains("height")) {
          updateAspectRatio(wbjson::f32(body.at("width")), wbjson::f32(body.at("height")));
          updateView();
        }
        setRenderLocal(!windowShared_);
      }
      if (doc && body.contains("docType")) {
        const std::string& docType = wbjson::str(body.at("docType"));
        if (docType == "video") {
          doc->kind = 2;
          doc->minScale = doc->maxScale = doc->scale;
        } else if (docType == "externalDoc") {
          updateExtDocAspectRatio(doc, wbjson::f32(body.at("width")), wbjson::f32(body.at("height")));
        }
      }
      if (doc && id == curFileId_) onSwitchDoc(doc);
      return 0;
    }
    if (type == "active") {
      if (id != "activeDoc") {
        QUIRA_LOG(1, "CQuiraWbController::parseResourceMsg unsupport active resource " << id << ", this = " << this);
        return -7;
      }
      const json& list = body.at("list");
      if (!list.is_array()) throw std::invalid_argument("list must be an array");
      if (list.empty()) return 0;
      const std::string& first = wbjson::str(list.at(0));
      if (auto doc = files_.getDocFileInfo(first)) onSwitchDoc(doc);
      curFileId_ = first;
      return 0;
    }
    if (type == "h5" || type == "external-h5") {
      const std::string docId = docIdBeforeDash(id);
      const std::string& url = wbjson::str(body.at("url"));
      const std::string download = body.contains("download") ? wbjson::str(body.at("download")) : std::string();
      const std::string host = body.contains("host") ? wbjson::str(body.at("host")) : std::string();
      const std::string backHost = body.contains("backHost") ? wbjson::str(body.at("backHost")) : std::string();
      const int page = wbjson::i32(body.at("pageNum"));
      const int step = wbjson::i32(body.at("curstep"));
      std::uint64_t creator = userId_;
      if (docId != "default" && body.contains("creator")) {
        try {
          creator = wbjson::decimalOf(body.at("creator"));
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
      }
      onHandleH5Resource(docId, creator, type == "external-h5", url, download, host, backHost, page, step);
      if (body.contains("medias")) {
        const json& medias = body.at("medias");
        if (!medias.is_array()) throw std::invalid_argument("medias must be an array");
        for (const auto& m : medias) {
          onHandleH5ResourceMedia(docId, wbjson::str(m.at("id")), wbjson::boolean(m.at("play")),
                                  wbjson::f64(m.at("position")));
        }
      }
      return 0;
    }
    if (type == "thumbUrl") {
      const json& list = body.at("thumbUrl");
      if (!list.is_array()) throw std::invalid_argument("thumbUrl must be an array");
      std::vector<std::string> urls;
      for (const auto& u : list) urls.push_back(wbjson::str(u));
      if (urls.empty()) return 0;
      if (auto doc = files_.getDocFileInfo(docIdBeforeDash(id))) {
        doc->thumbUrls = urls;
        std::lock_guard<std::mutex> lock(callbackMutex_);
        if (callback_) callback_->onDocThumbUrls(doc, urls);
      }
      return 0;
    }
    if (type == "sizeConfig") {
      const std::uint32_t w = wbjson::u32(body.at("width"));
      const std::uint32_t h = wbjson::u32(body.at("height"));
      const bool limited = wbjson::boolean(body.at("limited"));
      setInitVision(w, h, limited);
      if (limited) {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        if (callback_) callback_->onSizeConfigLimited(w, h);
      }
      return 0;
    }
    if (type == "stamp") {
      if (id.size() < 6) throw std::out_of_range("stamp resource id too short");
      const std::string stampId = id.substr(6);
      const bool resizable = wbjson::boolean(body.at("resizable"));
      if (!imageMgr_) return 0;
      std::string url;
      if (!imageMgr_->findImage(stampId)) {
        if (!body.contains("data")) {
          url = wbjson::str(body.at("url"));
          downloadStampByKey(stampId, url, 1);
        } else {
          const json& data = body.at("data");
          if (!data.is_array()) throw std::invalid_argument("data must be an array");
          std::vector<std::uint8_t> bytes;
          bytes.reserve(data.size());
          for (const auto& b : data) bytes.push_back(static_cast<std::uint8_t>(wbjson::u32(b)));
          imageMgr_->addImageFromMem(stampId, bytes.data(), static_cast<int>(bytes.size()));
        }
      }
      std::lock_guard<std::mutex> lock(stampsMutex_);
      auto it = stamps_.find(stampId);
      if (it == stamps_.end()) it = stamps_.emplace(stampId, QuiraStampEntry{url, true, resizable}).first;
      it->second.shared = true;
      return 0;
    }
    if (type == "synchronizer") {
      const json& sync = body.at("synchronizer");
      const std::string& text = wbjson::str(sync.at("userId"));
      try {
        const std::uint64_t uid = wbjson::decimal(text);
        if (uid != synchronizerId_) synchronizerId_ = uid;
      } catch (const std::exception& e) {
        QUIRA_LOG(1, "CQuiraWBControllerImpl::parseResourceMsg invalid sync user " << text << ", " << e.what());
      }
      return 0;
    }
    if (type == "laserPointer") {
      onRecvLaser(id, body);
      return 0;
    }
    if (type == "cursor") {
      onRecvCursor(id, body);
      return 0;
    }
    QuiraVisionRect rect;
    rect.minx = wbjson::f32(body.at("minx"));
    rect.miny = wbjson::f32(body.at("miny"));
    rect.width = wbjson::f32(body.at("width"));
    rect.height = wbjson::f32(body.at("height"));
    if (type == "vision") return onHandleVisionResource(sender, rect);
    // "pageVision-<doc>-<page>": the page is what follows the last '-'.
    static const std::string kPrefix = "pageVision-";
    const auto dash = id.rfind('-');
    if (id.size() <= kPrefix.size() || id.compare(0, kPrefix.size(), kPrefix) != 0) {
      throw std::invalid_argument("malformed page view id");
    }
    return onHandlePageVisionResource(id.substr(dash + 1), rect, sender);
  } catch (const json::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::parseResourceMsg str = " << linksForLog(wbjson::dumpForLog(body))
                     << ", exception " << e.what() << ", this = " << this);
    return -1;
  } catch (const std::invalid_argument& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::parseResourceMsg str = " << linksForLog(wbjson::dumpForLog(body))
                     << ", exception " << e.what() << ", this = " << this);
    return -1;
  }
}

int CQuiraWbControllerImpl::onHandleDocResource(const std::string& docId, const std::string& name,
                                                const std::string& fileKey, std::uint64_t creator) {
  if (files_.getDocFileInfoQuiet(docId)) return 0;
  auto doc = files_.addDocFile(docId, name, fileKey, creator);
  if (!doc) {
    QUIRA_LOG(1, "CQuiraWbController::onHandleDocResource add doc file failed" << ", this = " << this);
    return -2;
  }
  doc->initViewInfo(vision_.docSize, mode_ == 1, false);
  if (doc->fit) applyDocAspectRatio(doc);
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_) callback_->onDocFileAdded(0, docId);
  return 0;
}

int CQuiraWbControllerImpl::onHandleDocResource(const std::string& docId, const std::vector<std::string>& pageIds,
                                                const std::string& curPage, std::uint32_t ver) {
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return -5;
  for (std::size_t i = 1; i < pageIds.size(); ++i) {
    if (pageIds[i] == pageIds[i - 1]) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::onHandleDocResource invalid pagelist" << ", this = " << this);
      return -2;
    }
  }
  if (ver < doc->ver) return 1;
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  doc->ver = ver;
  doc->setPages(pageIds, curPage);
  for (const auto& pid : pageIds) {
    if (canvases_.count(pid)) continue;
    IQuiraWbCanvasPtr canvas = createCanvas(pid, docId, false);
    if (!canvas) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::onHandleDocResource create canvas failed" << ", this = " << this);
      return -3;
    }
    if (doc->fit) {
      canvas->setMode(1, doc->kind == 1 || doc->kind == 4 || doc->kind == 5);
      canvas->setWhiteboardAspectSize(doc->docSize);
      canvas->setWhiteboardSeenArea(doc->offset, doc->scale);
    }
    canvas->setWhiteboardInitPos(doc->offset, doc->scale);
  }
  return 0;
}

int CQuiraWbControllerImpl::onHandlePdfDocResource(const std::string& docId, const std::string& curPage,
                                                   const std::string& url, const std::string& download,
                                                   std::uint32_t pageNum, float y, std::uint32_t ver) {
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return -5;
  doc->setDocInfo(3, url, download);
  IQuiraWbCanvasPtr canvas = findCanvas(curPage);
  if (!canvas) canvas = createCanvas(curPage, docId, true);
  {
    std::lock_guard<std::recursive_mutex> lock(stateMutex_);
    if (doc->pageIds.empty()) doc->pageIds.push_back(curPage);
    else doc->pageIds[0] = curPage;
    doc->pageCount = static_cast<std::uint32_t>(doc->pageIds.size());
    doc->curPageId = curPage;
  }
  const QzSize size = (aspectWidth_ != 0.f || aspectHeight_ != 0.f) ? QzSize{aspectWidth_, aspectHeight_} : QzSize{};
  doc->initViewInfo(size, true, true);
  applyDocAspectRatio(doc);
  doc->curPageNo = pageNum;
  doc->pdfInfo.y = y;
  doc->ver = ver;
  if (doc->pdfInfo.pdfFile && doc->pdfInfo.pdfFile->isOpen()) {
    doc->pdfInfo.pdfFile->setPage(pageNum, y);
    QzPoint pos;
    doc->pdfInfo.pdfFile->getPosition(pos);
    pos.y += vision_.homeOffset.y * vision_.homeScale / vision_.scale;
    vision_.offset = pos;
    if (canvas) canvas->setWhiteboardSeenArea(vision_.offset, vision_.scale);
  } else {
    openBgFile(doc, download, url);
  }
  return 0;
}

int CQuiraWbControllerImpl::onHandleH5Resource(const std::string& docId, std::uint64_t creator, bool external,
                                               const std::string& url, const std::string& download,
                                               const std::string& host, const std::string& backHost, int page,
                                               int step) {
  const std::int32_t kind = external ? 4 : 1;
  auto doc = files_.getDocFileInfoQuiet(docId);
  if (doc && doc->url != url) {
    doc->setDocInfo(kind, url, download);
    doc->setHosts(host, backHost);
    doc->h5Page = static_cast<std::uint32_t>(page);
    doc->h5Step = static_cast<std::uint32_t>(step);
    if (doc->webPage) {
      doc->h5ShownAt = static_cast<std::uint64_t>(steadyNowNs());
      doc->webPage->jumpTo(page, step);
      QUIRA_LOG(3, "CQuiraWbControllerImpl::onHandleH5Resource url change " << urlForLog(url) << ",page=" << page
                       << ",step=" << step);
    }
    openBgFile(doc, download, url);
  } else if (doc) {
    if (static_cast<std::uint32_t>(page) != doc->h5Page || static_cast<std::uint32_t>(step) != doc->h5Step) {
      doc->h5Page = static_cast<std::uint32_t>(page);
      doc->h5Step = static_cast<std::uint32_t>(step);
      if (doc->webPage) {
        doc->h5ShownAt = static_cast<std::uint64_t>(steadyNowNs());
        doc->webPage->jumpTo(page, step);
      }
    }
  } else {
    doc = files_.addDocFile(docId, docId, "", creator);
    doc->initViewInfo({1280.f, 720.f}, true, false);
    doc->setDocInfo(kind, url, download);
    doc->setHosts(host, backHost);
    doc->h5Page = static_cast<std::uint32_t>(page);
    doc->h5Step = static_cast<std::uint32_t>(step);
    openBgFile(doc, download, url);
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_) callback_->onDocFileAdded(0, docId);
  }
  return 0;
}

int CQuiraWbControllerImpl::onHandleH5ResourceMedia(const std::string& docId, const std::string& mediaId, bool play,
                                                    double position) {
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return 0;
  auto it = doc->medias.find(mediaId);
  if (it == doc->medias.end()) {
    doc->medias[mediaId] = QuiraWbMediaState{play, position, static_cast<std::uint64_t>(steadyNowNs())};
  } else {
    if (it->second.play == play && it->second.position == position) return 0;
    it->second.play = play;
    it->second.position = position;
  }
  QUIRA_LOG(3, "CQuiraWbControllerImpl::onHandleH5ResourceMedia setMediaState " << docId << ",mid=" << mediaId
                   << ",play=" << play << ",pos=" << position << ", this = " << this);
  if (doc->webPage) doc->webPage->setMediaState(mediaId, play, position);
  return 0;
}

int CQuiraWbControllerImpl::removeWhiteboardFile(const std::string& docId) {
  auto doc = files_.getDocFileInfo(docId);
  if (!doc) return -5;
  closeH5Page(doc);
  closePdfPage(doc);
  removeDocCanvases(doc);
  if (int r = files_.clearDocFile(docId); r != 0) return r;
  curFileId_ = files_.getDocFileId(0);
  onSwitchDoc(files_.getDocFileInfoQuiet(curFileId_));
  sendActiveResourceInfo();
  sendClearResource(0, "doc", docId);
  if (doc->kind == 4) sendClearResource(0, "external-h5", docId + "-external-h5");
  else if (doc->kind == 1) sendClearResource(0, "h5", docId + "-h5");
  return 0;
}

void CQuiraWbControllerImpl::removeDocCanvases(const QuiraWbFilePtr& doc) {
  std::lock_guard<std::recursive_mutex> lock(stateMutex_);
  for (const auto& pid : doc->pageIds) canvases_.erase(pid);
}

int CQuiraWbControllerImpl::resetWhiteboardToInitPos() {
  vision_.setView(vision_.homeScale, vision_.homeOffset);
  if (visionState_ == 2) {
    float s = 0.f;
    QzPoint o;
    if (vision_.fromVision(followedRect_, s, o)) vision_.applyView(s, o);
  }
  updateView();
  return 0;
}

int CQuiraWbControllerImpl::reorderShapeObj(const shapeId& key, int order) {
  IQuiraWbCanvasPtr canvas = currentCanvas();
  if (!canvas) return -5;
  return canvas->reorderShapeObj(key, order);
}

// ---- writers ----

std::string CQuiraWbControllerImpl::toDocJson(const QuiraWbFile& doc) {
  try {
    json body;
    body["name"] = doc.name;
    if (!doc.fileKey.empty()) body["fileKey"] = doc.fileKey;
    body["creator"] = doc.fileId == "default" ? std::string("default") : std::to_string(doc.creator);
    body["pagelist"] = doc.pageIds;
    body["curpage"] = doc.curPageId;
    body["ver"] = doc.ver;
    if (ratioMode_ == 1 || ratioMode_ == 2) {
      body["width"] = doc.docSize.width;
      body["height"] = doc.docSize.height;
    }
    if (doc.kind == 2) {
      body["docType"] = "video";
    } else if (doc.kind == 3) {
      body["pdf"] = json{{"url", doc.url}, {"download", doc.download}, {"pageNum", doc.curPageNo}, {"y", doc.pdfInfo.y}};
    } else if (doc.kind == 5) {
      body["docType"] = "externalDoc";
      body["width"] = doc.docSize.width;
      body["height"] = doc.docSize.height;
    }
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"resourceId", doc.fileId},
             {"resourceType", "doc"},
             {"resource", std::move(body)}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toDocJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

std::string CQuiraWbControllerImpl::toActiveJson(const std::string& resourceId) {
  try {
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"resourceId", resourceId},
             {"resourceType", "active"},
             {"resource", json{{"list", json::array({curFileId_})}}}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toActiveJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

std::string CQuiraWbControllerImpl::toH5DocJson(const QuiraWbFile& doc, int pageNum, int step) {
  try {
    const bool external = doc.kind == 4;
    json body{{"creator", std::to_string(doc.creator)}, {"pageNum", pageNum}, {"curstep", step}, {"url", doc.url}};
    if (!doc.download.empty()) body["download"] = doc.download;
    if (!doc.medias.empty()) {
      json medias = json::array();
      for (const auto& [mid, st] : doc.medias) medias.push_back(json{{"id", mid}, {"play", st.play}, {"position", st.position}});
      body["medias"] = std::move(medias);
    }
    if (!doc.host.empty() && !doc.backHost.empty()) {
      body["host"] = doc.host;
      body["backHost"] = doc.backHost;
    }
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"resourceId", doc.fileId + (external ? "-external-h5" : "-h5")},
             {"resourceType", external ? "external-h5" : "h5"},
             {"resource", std::move(body)}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toH5DocJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

std::string CQuiraWbControllerImpl::toThumbJson(const std::string& docId, const std::vector<std::string>& urls) {
  try {
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"resourceId", docId + "-thumbUrl"},
             {"resourceType", "thumbUrl"},
             {"resource", json{{"thumbUrl", urls}}}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toThumbJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

std::string CQuiraWbControllerImpl::toSizeConfigJson(std::uint32_t width, std::uint32_t height, bool limited) {
  try {
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"name", userName_},
             {"resourceId", "sizeConfig"},
             {"resourceType", "sizeConfig"},
             {"resource", json{{"width", width}, {"height", height}, {"limited", limited}}}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toSizeConfigJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

std::string CQuiraWbControllerImpl::toStampJson(const std::string& stampId, const IQuiraImagePtr& image,
                                                bool resizable, const std::string& url) {
  try {
    std::ifstream in(image ? image->getFilePath() : std::string(), std::ios::binary);
    if (!image || !in) {
      QUIRA_LOG(1, "CQuiraWbControllerImpl::toStampJson open stamp file fail" << ", this = " << this);
      return std::string();
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    json body{{"data", bytes}, {"resizable", resizable}};
    if (!url.empty() && !isLocalPath(url)) body["url"] = url;
    json msg{{"cmd", "resource"},
             {"userId", std::to_string(userId_)},
             {"name", userName_},
             {"resourceId", "stamp-" + stampId},
             {"resourceType", "stamp"},
             {"resource", std::move(body)}};
    return wbjson::dump(msg);
  } catch (const std::exception& e) {
    QUIRA_LOG(1, "CQuiraWbControllerImpl::toStampJson exception " << e.what() << ", this = " << this);
    return std::string();
  }
}

}  // namespace quira
