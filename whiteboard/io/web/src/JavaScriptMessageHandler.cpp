// Page messages: every read checks the JSON kind first, and a value of another kind counts as absent.
#include "Orvo/JavaScriptMessageHandler.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Orvo/H5LogHook.h"
#include "quira/QuiraUtils.h"

namespace Orvo {

namespace {

constexpr char kMarker[] = "orvo_cw://";

using Value = rapidjson::Value;

const Value* member(const Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// A JSON integer as a 32-bit value (beyond that range, its low 32 bits).
std::int32_t readInt(const Value& object, const char* key, std::int32_t fallback) {
  const Value* v = member(object, key);
  if (!v) return fallback;
  if (v->IsInt()) return v->GetInt();
  if (v->IsInt64()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->GetInt64()));
  if (v->IsUint64()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->GetUint64()));
  return fallback;
}

bool readBool(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v && v->IsTrue();
}

double readNumber(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v && v->IsNumber() ? v->GetDouble() : 0.0;
}

// The text up to its first zero byte.
std::string readString(const Value& object, const char* key, bool* present = nullptr) {
  const Value* v = member(object, key);
  if (present) *present = v && v->IsString();
  return v && v->IsString() ? std::string(v->GetString()) : std::string();
}

// A 32-bit integer as it is; a fraction through single precision, truncated; anything else (or a
// value no 32-bit integer holds) leaves the size as it was.
void readSize(const Value& object, const char* key, std::int32_t& size) {
  const Value* v = member(object, key);
  if (!v) return;
  if (v->IsInt()) {
    size = v->GetInt();
    return;
  }
  if (v->IsDouble()) {
    const float f = static_cast<float>(v->GetDouble());
    if (std::isfinite(f) && f > -2147483648.f && f < 2147483648.f) size = static_cast<std::int32_t>(f);
  }
}

}  // namespace

JavaScriptMessageHandler::JavaScriptMessageHandler(IPPTWebPageCallback* callback) : m_callback(callback) {}

void JavaScriptMessageHandler::urlChangeCallback(const std::string& url) {
  ORVO_H5_LOG(5, this, m_className, "urlChangeCallback, url:" << quira::urlForLog(url));
  if (!m_callback) return;
  const std::size_t at = url.find(kMarker);
  if (at == std::string::npos) return;
  const std::size_t start = at + sizeof(kMarker) - 1;
  if (start >= url.size()) return;
  rapidjson::Document doc;
  // Iterative parsing: a message of deeply nested brackets cannot exhaust the stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(url.data() + start, url.size() - start);
  if (doc.HasParseError() || !doc.IsObject()) return;

  const Value& root = doc;
  if (readString(root, "eventType") == "external-h5") {
    static const Value kEmpty(rapidjson::kObjectType);
    const Value* payloadPtr = member(root, "payload");
    const Value& payload = payloadPtr && payloadPtr->IsObject() ? *payloadPtr : kEmpty;
    const std::string event = readString(payload, "event");
    if (event == "init") {
      m_pageInfo.totalPages = readInt(payload, "totalPages", -1);
      readSize(payload, "width", m_pageInfo.width);
      readSize(payload, "height", m_pageInfo.height);
      m_pageInfo.initialized = true;
      m_pageInfo.isExternalH5 = true;
      ORVO_H5_LOG(3, this, m_className,
                  "urlChangeCallback, init " << m_pageInfo.width << "," << m_pageInfo.height << ","
                                             << m_pageInfo.totalPages);
    } else if (event == "loadEnd") {
      ORVO_H5_LOG(3, this, m_className, "urlChangeCallback, loadEnd");
      m_callback->onLoadEnd(m_pageInfo);
    } else if (event == "mediaState") {
      PPTMediaState state{readString(payload, "selector"), readBool(payload, "isPlaying"),
                          readNumber(payload, "position")};
      ORVO_H5_LOG(5, this, m_className,
                  "urlChangeCallback, mediaState, id:" << state.selector << ",is_play:" << state.isPlaying
                                                       << ",pos:" << state.position);
      m_callback->onMediaState(state);
    } else if (event == "trigger") {
      const std::int32_t id = readInt(payload, "id", 0);
      ORVO_H5_LOG(5, this, m_className, "urlChangeCallback, trigger, id:" << id);
      m_callback->onTrigger(id);
    } else if (event == "pageChanged") {
      PPTProgressInfo progress{0, readInt(payload, "pageIndex", -1), readInt(payload, "step", -1), true};
      ORVO_H5_LOG(5, this, m_className,
                  "urlChangeCallback, pageChanged, page:" << progress.page << ",step:" << progress.step
                                                          << ",stepValid:" << progress.stepValid);
      m_callback->onPageChanged(progress);
    } else if (event == "customMessage") {
      m_callback->onCustomMessage(readString(payload, "message"));
    }
    return;
  }

  switch (static_cast<MsgType>(readInt(root, "type", 0))) {
    case MsgType::kPPTInit:
      m_pageInfo.totalPages = readInt(root, "total_slides", -1);
      readSize(root, "width", m_pageInfo.width);
      readSize(root, "height", m_pageInfo.height);
      m_pageInfo.initialized = true;
      break;
    case MsgType::kPPTLoadEnd:
      m_callback->onLoadEnd(m_pageInfo);
      break;
    case MsgType::kPPTMovToNxtAnim:
      std::printf("MsgType::kPPTMovToNxtAnim %d", readInt(root, "step", 0));
      std::fflush(stdout);
      break;
    case MsgType::kPPTMediaState: {
      bool hasId = false;
      PPTMediaState state{readString(root, "id", &hasId), readBool(root, "is_play"), readNumber(root, "pos")};
      // The id is required: a message without a string id is dropped.
      if (!hasId) break;
      ORVO_H5_LOG(5, this, m_className,
                  "urlChangeCallback, kPPTMediaState, id:" << state.selector << ",is_play:" << state.isPlaying
                                                           << ",pos:" << state.position);
      m_callback->onMediaState(state);
      break;
    }
    case MsgType::kPPTTriggerEvent: {
      const std::int32_t id = readInt(root, "id", 0);
      ORVO_H5_LOG(5, this, m_className, "urlChangeCallback, kPPTTriggerEvent, id:" << id);
      m_callback->onTrigger(id);
      break;
    }
    case MsgType::kPPTProgressInfo: {
      PPTProgressInfo progress{readInt(root, "actionType", 0), readInt(root, "slide", 0), readInt(root, "step", 0),
                               readBool(root, "report_progress")};
      ORVO_H5_LOG(5, this, m_className,
                  "urlChangeCallback, kPPTProgressInfo, page:" << progress.page << ",step:" << progress.step
                                                               << ",stepValid:" << progress.stepValid);
      m_callback->onPageChanged(progress);
      break;
    }
    default:
      break;
  }
}

void JavaScriptMessageHandler::snapshotCallback(const std::string& path) {
  ORVO_H5_LOG(3, this, m_className, "snapshotCallback " << path);
  if (m_callback) m_callback->onSnapshot(path);
}

void JavaScriptMessageHandler::onPageRects(const std::vector<PageRectI>& rects, std::int64_t value, std::int32_t a,
                                           std::int32_t b) {
  if (m_callback) m_callback->onPageRects(rects, value, a, b);
}

void JavaScriptMessageHandler::OnAudioStreamStarted() {
  ORVO_H5_LOG(3, this, m_className, "OnAudioStreamStarted");
  if (m_callback) m_callback->OnAudioStreamStarted();
}

void JavaScriptMessageHandler::onAudioStreamData(std::int64_t a, std::int32_t b, std::int64_t c) {
  if (m_callback) m_callback->onAudioStreamData(a, b, c);
}

void JavaScriptMessageHandler::OnAudioStreamStopped() {
  ORVO_H5_LOG(3, this, m_className, "OnAudioStreamStopped");
  if (m_callback) m_callback->OnAudioStreamStopped();
}

}  // namespace Orvo
