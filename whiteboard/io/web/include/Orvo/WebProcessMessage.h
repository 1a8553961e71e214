// The messages the web-render host and WebProcess exchange as WM_COPYDATA payloads: request
// encoders with their field limits, the reply decoder and the address clean-up of page opens.
//
// Layout: little-endian, natural alignment of a 64-bit build, `type` (int32) first. Texts are
// fixed, zero-filled char fields holding the text and its NUL; a text that does not fit its
// field is never encoded.
//
// Replies come from another process, so the decoder trusts nothing: a reply shorter than its
// layout, or a text without its NUL inside its field or the message, is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvo {

enum WebProcessMessageType : std::int32_t {
  kMsgOpenWebPage = 1,
  kMsgShowWebPage = 2,
  kMsgHideWebPage = 3,
  kMsgCloseWebPage = 4,
  kMsgResizeWebPage = 5,
  kMsgScaleWebPage = 6,
  kMsgSnapshotWebPage = 7,
  kMsgSetContentSize = 8,
  kMsgCloseWebProcess = 12,
  kMsgHostProcess = 13,
  kMsgPeerWindow = 14,
  kMsgLog = 15,
  kMsgEvaluateJavaScript = 21,
  kMsgUrlCallback = 31,
  kMsgOpenCallback = 32,
  kMsgSnapshotCallback = 33,
};

constexpr std::size_t kWebProcessIdField = 512;
constexpr std::size_t kWebProcessUrlField = 512;
constexpr std::size_t kWebProcessPathField = 512;
constexpr std::size_t kWebProcessScriptField = 1024;

// Sizes of the requests by type.
constexpr std::size_t kOpenWebPageSize = 1040;
constexpr std::size_t kIdOnlySize = 516;
constexpr std::size_t kPageSizeSize = 524;
constexpr std::size_t kScaleWebPageSize = 528;
constexpr std::size_t kSnapshotWebPageSize = 1040;
constexpr std::size_t kCloseWebProcessSize = 4;
constexpr std::size_t kHostProcessSize = 16;
constexpr std::size_t kEvaluateJavaScriptSize = 1540;
constexpr std::size_t kOpenCallbackSize = 528;

using WebProcessBytes = std::vector<std::uint8_t>;

// True when `text` and its NUL fit a field of `field` bytes.
inline bool fitsWebProcessField(const std::string& text, std::size_t field) { return text.size() < field; }

// Removes "&usewebclient=true", then "usewebclient=true&", then "usewebclient=true", every
// occurrence of each, in that order.
std::string cleanWebClientUrl(std::string url);

// Encoders. Each returns an empty buffer when a text does not fit its field; callers check the
// limits first so that they can log the refusal.
WebProcessBytes encodeOpenWebPage(const std::string& id, const std::string& url, std::uint64_t container);
// Types 2, 3 and 4.
WebProcessBytes encodeIdRequest(std::int32_t type, const std::string& id);
// Types 5 and 8.
WebProcessBytes encodeSizeRequest(std::int32_t type, const std::string& id, std::int32_t width, std::int32_t height);
WebProcessBytes encodeScaleWebPage(const std::string& id, float scale, float x, float y);
WebProcessBytes encodeSnapshotWebPage(const std::string& id, const std::string& path, bool viewArea,
                                      std::int32_t contentW, std::int32_t contentH);
WebProcessBytes encodeEvaluateJavaScript(const std::string& id, const std::string& script);
WebProcessBytes encodeCloseWebProcess();
WebProcessBytes encodeHostProcess(std::uint64_t handle);

// One reply or event from WebProcess, decoded.
struct WebProcessReply {
  std::int32_t type = 0;
  std::string id;    // 31, 32, 33
  std::string text;  // 15: the log text; 31: the url; 33: the snapshot path
  std::uint64_t handle = 0;  // 32
};

enum class WebProcessReplyStatus {
  kOk,         // one of 14, 15, 31, 32, 33, fields read
  kIgnored,    // any other type: the host does nothing with it
  kMalformed,  // shorter than its layout, or a text without its NUL where it must be
};

WebProcessReplyStatus decodeWebProcessReply(const void* data, std::size_t size, WebProcessReply* out);

// What the host logs for a refused reply.
const char* webProcessReplyFault(const void* data, std::size_t size);

}  // namespace Orvo
