#include "Orvo/WebProcessMessage.h"

#include <cstring>

namespace Orvo {
namespace {

constexpr std::size_t kIdOffset = 4;
constexpr std::size_t kSecondTextOffset = 516;  // url, path, script and the reply texts

WebProcessBytes blank(std::int32_t type, std::size_t size) {
  WebProcessBytes bytes(size, 0);
  std::memcpy(bytes.data(), &type, sizeof type);
  return bytes;
}

void putText(WebProcessBytes& bytes, std::size_t offset, const std::string& text) {
  std::memcpy(bytes.data() + offset, text.data(), text.size());  // the NUL is already there
}

template <typename T>
void put(WebProcessBytes& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void removeAll(std::string& text, const std::string& what) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) text.erase(at, what.size());
}

// The text at `offset` up to its NUL, which must lie before `limit`.
bool readText(const std::uint8_t* bytes, std::size_t offset, std::size_t limit, std::string* out) {
  const void* nul = std::memchr(bytes + offset, 0, limit - offset);
  if (nul == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(bytes + offset), static_cast<const std::uint8_t*>(nul) - (bytes + offset));
  return true;
}

// Decodes into `out`; the text of the fault on failure, else null.
const char* decode(const void* data, std::size_t size, WebProcessReply* out, WebProcessReplyStatus* status) {
  *status = WebProcessReplyStatus::kMalformed;
  if (data == nullptr || size < sizeof(std::int32_t)) return "reply shorter than its type";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::memcpy(&out->type, bytes, sizeof out->type);
  switch (out->type) {
    case kMsgPeerWindow:
      break;
    case kMsgLog:
      if (!readText(bytes, kIdOffset, size, &out->text)) return "log text without its end";
      break;
    case kMsgUrlCallback:
    case kMsgSnapshotCallback:
      if (size <= kSecondTextOffset) return "reply shorter than its layout";
      if (!readText(bytes, kIdOffset, kIdOffset + kWebProcessIdField, &out->id)) return "id without its end";
      if (!readText(bytes, kSecondTextOffset, size, &out->text)) return "text without its end";
      break;
    case kMsgOpenCallback:
      if (size < kOpenCallbackSize) return "reply shorter than its layout";
      if (!readText(bytes, kIdOffset, kIdOffset + kWebProcessIdField, &out->id)) return "id without its end";
      std::memcpy(&out->handle, bytes + 520, sizeof out->handle);
      break;
    default:
      *status = WebProcessReplyStatus::kIgnored;
      return nullptr;
  }
  *status = WebProcessReplyStatus::kOk;
  return nullptr;
}

}  // namespace

std::string cleanWebClientUrl(std::string url) {
  removeAll(url, "&usewebclient=true");
  removeAll(url, "usewebclient=true&");
  removeAll(url, "usewebclient=true");
  return url;
}

WebProcessBytes encodeOpenWebPage(const std::string& id, const std::string& url, std::uint64_t container) {
  if (!fitsWebProcessField(id, kWebProcessIdField) || !fitsWebProcessField(url, kWebProcessUrlField)) return {};
  WebProcessBytes bytes = blank(kMsgOpenWebPage, kOpenWebPageSize);
  putText(bytes, kIdOffset, id);
  putText(bytes, kSecondTextOffset, url);
  put(bytes, 1032, container);
  return bytes;
}

WebProcessBytes encodeIdRequest(std::int32_t type, const std::string& id) {
  if (!fitsWebProcessField(id, kWebProcessIdField)) return {};
  WebProcessBytes bytes = blank(type, kIdOnlySize);
  putText(bytes, kIdOffset, id);
  return bytes;
}

WebProcessBytes encodeSizeRequest(std::int32_t type, const std::string& id, std::int32_t width, std::int32_t height) {
  if (!fitsWebProcessField(id, kWebProcessIdField)) return {};
  WebProcessBytes bytes = blank(type, kPageSizeSize);
  putText(bytes, kIdOffset, id);
  put(bytes, 516, width);
  put(bytes, 520, height);
  return bytes;
}

WebProcessBytes encodeScaleWebPage(const std::string& id, float scale, float x, float y) {
  if (!fitsWebProcessField(id, kWebProcessIdField)) return {};
  WebProcessBytes bytes = blank(kMsgScaleWebPage, kScaleWebPageSize);
  putText(bytes, kIdOffset, id);
  put(bytes, 516, scale);
  put(bytes, 520, x);
  put(bytes, 524, y);
  return bytes;
}

WebProcessBytes encodeSnapshotWebPage(const std::string& id, const std::string& path, bool viewArea,
                                      std::int32_t contentW, std::int32_t contentH) {
  if (!fitsWebProcessField(id, kWebProcessIdField) || !fitsWebProcessField(path, kWebProcessPathField)) return {};
  WebProcessBytes bytes = blank(kMsgSnapshotWebPage, kSnapshotWebPageSize);
  putText(bytes, kIdOffset, id);
  putText(bytes, kSecondTextOffset, path);
  bytes[1028] = viewArea ? 1 : 0;
  put(bytes, 1032, contentW);
  put(bytes, 1036, contentH);
  return bytes;
}

WebProcessBytes encodeEvaluateJavaScript(const std::string& id, const std::string& script) {
  if (!fitsWebProcessField(id, kWebProcessIdField) || !fitsWebProcessField(script, kWebProcessScriptField)) return {};
  WebProcessBytes bytes = blank(kMsgEvaluateJavaScript, kEvaluateJavaScriptSize);
  putText(bytes, kIdOffset, id);
  putText(bytes, kSecondTextOffset, script);
  return bytes;
}

WebProcessBytes encodeCloseWebProcess() { return blank(kMsgCloseWebProcess, kCloseWebProcessSize); }

WebProcessBytes encodeHostProcess(std::uint64_t handle) {
  WebProcessBytes bytes = blank(kMsgHostProcess, kHostProcessSize);
  put(bytes, 8, handle);
  return bytes;
}

WebProcessReplyStatus decodeWebProcessReply(const void* data, std::size_t size, WebProcessReply* out) {
  WebProcessReply reply;
  WebProcessReplyStatus status;
  decode(data, size, &reply, &status);
  if (status != WebProcessReplyStatus::kMalformed) *out = std::move(reply);
  return status;
}

const char* webProcessReplyFault(const void* data, std::size_t size) {
  WebProcessReply reply;
  WebProcessReplyStatus status;
  const char* fault = decode(data, size, &reply, &status);
  return fault != nullptr ? fault : "";
}

}  // namespace Orvo
