// Messages between the web-render host and WebProcess: byte layouts of every request, the field
// limits, the address clean-up, and replies read only within their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Orvo/WebProcessMessage.h"

namespace Orvo {
namespace {

template <typename T>
T at(const WebProcessBytes& b, std::size_t offset) {
  T v;
  std::memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

std::string textAt(const WebProcessBytes& b, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(b.data() + offset));
}

TEST(WebProcessRequests, LayoutsOfEveryType) {
  const WebProcessBytes open = encodeOpenWebPage("p1", "https://h/x?a=1", 0x1122334455667788ull);
  ASSERT_EQ(open.size(), 1040u);
  EXPECT_EQ(at<std::int32_t>(open, 0), 1);
  EXPECT_EQ(textAt(open, 4), "p1");
  EXPECT_EQ(textAt(open, 516), "https://h/x?a=1");
  EXPECT_EQ(at<std::uint64_t>(open, 1032), 0x1122334455667788ull);

  for (std::int32_t type : {2, 3, 4}) {
    const WebProcessBytes b = encodeIdRequest(type, "id-7");
    ASSERT_EQ(b.size(), 516u);
    EXPECT_EQ(at<std::int32_t>(b, 0), type);
    EXPECT_EQ(textAt(b, 4), "id-7");
  }
  for (std::int32_t type : {5, 8}) {
    const WebProcessBytes b = encodeSizeRequest(type, "z", 1280, -1);
    ASSERT_EQ(b.size(), 524u);
    EXPECT_EQ(at<std::int32_t>(b, 0), type);
    EXPECT_EQ(at<std::int32_t>(b, 516), 1280);
    EXPECT_EQ(at<std::int32_t>(b, 520), -1);
  }
  const WebProcessBytes scale = encodeScaleWebPage("s", 1.5f, -2.25f, 3.0f);
  ASSERT_EQ(scale.size(), 528u);
  EXPECT_EQ(at<float>(scale, 516), 1.5f);
  EXPECT_EQ(at<float>(scale, 520), -2.25f);
  EXPECT_EQ(at<float>(scale, 524), 3.0f);

  const WebProcessBytes snap = encodeSnapshotWebPage("s", "/tmp/a.png", true, 800, 600);
  ASSERT_EQ(snap.size(), 1040u);
  EXPECT_EQ(at<std::int32_t>(snap, 0), 7);
  EXPECT_EQ(textAt(snap, 516), "/tmp/a.png");
  EXPECT_EQ(snap[1028], 1);
  EXPECT_EQ(at<std::int32_t>(snap, 1032), 800);
  EXPECT_EQ(at<std::int32_t>(snap, 1036), 600);
  EXPECT_EQ(encodeSnapshotWebPage("s", "p", false, 0, 0)[1028], 0);

  const WebProcessBytes js = encodeEvaluateJavaScript("j", "window.GotoStep(2,3,1)");
  ASSERT_EQ(js.size(), 1540u);
  EXPECT_EQ(at<std::int32_t>(js, 0), 21);
  EXPECT_EQ(textAt(js, 516), "window.GotoStep(2,3,1)");

  const WebProcessBytes close = encodeCloseWebProcess();
  ASSERT_EQ(close.size(), 4u);
  EXPECT_EQ(at<std::int32_t>(close, 0), 12);
  const WebProcessBytes host = encodeHostProcess(4242);
  ASSERT_EQ(host.size(), 16u);
  EXPECT_EQ(at<std::int32_t>(host, 0), 13);
  EXPECT_EQ(at<std::uint64_t>(host, 8), 4242u);
}

// A text fills its field with its NUL at most; one byte more is refused, for every text field.
TEST(WebProcessRequests, FieldLimits) {
  const std::string id511(511, 'i'), id512(512, 'i');
  const std::string s1023(1023, 's'), s1024(1024, 's');
  struct Row {
    const char* name;
    WebProcessBytes bytes;
    bool sent;
  } rows[] = {
      {"id 511", encodeIdRequest(kMsgShowWebPage, id511), true},
      {"id 512", encodeIdRequest(kMsgShowWebPage, id512), false},
      {"open url 511", encodeOpenWebPage("a", std::string(511, 'u'), 0), true},
      {"open url 512", encodeOpenWebPage("a", std::string(512, 'u'), 0), false},
      {"open id 512", encodeOpenWebPage(id512, "u", 0), false},
      {"resize id 512", encodeSizeRequest(kMsgResizeWebPage, id512, 1, 1), false},
      {"scale id 512", encodeScaleWebPage(id512, 1, 1, 1), false},
      {"snapshot path 511", encodeSnapshotWebPage("a", std::string(511, 'p'), false, 1, 1), true},
      {"snapshot path 512", encodeSnapshotWebPage("a", std::string(512, 'p'), false, 1, 1), false},
      {"snapshot path 4000", encodeSnapshotWebPage("a", std::string(4000, 'p'), false, 1, 1), false},
      {"script 1023", encodeEvaluateJavaScript("a", s1023), true},
      {"script 1024", encodeEvaluateJavaScript("a", s1024), false},
      {"script id 512", encodeEvaluateJavaScript(id512, "x"), false},
  };
  for (const Row& r : rows) EXPECT_EQ(!r.bytes.empty(), r.sent) << r.name;
  // The longest texts keep their NUL inside the field.
  const WebProcessBytes id = encodeIdRequest(kMsgShowWebPage, id511);
  EXPECT_EQ(id[4 + 511], 0);
  const WebProcessBytes js = encodeEvaluateJavaScript("a", s1023);
  EXPECT_EQ(js[516 + 1023], 0);
}

TEST(WebProcessRequests, UseWebClientCleanUp) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"https://h/p?a=1&usewebclient=true&b=2", "https://h/p?a=1&b=2"},
      {"https://h/p?usewebclient=true&a=1", "https://h/p?a=1"},
      {"https://h/p?usewebclient=true", "https://h/p?"},
      {"https://h/p?a=1&usewebclient=true", "https://h/p?a=1"},
      {"https://h/p?a=1&usewebclient=true&usewebclient=true", "https://h/p?a=1"},
      {"https://h/p?usewebclient=false", "https://h/p?usewebclient=false"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(cleanWebClientUrl(r.in), r.out) << r.in;
}

WebProcessBytes reply(std::int32_t type, std::size_t size) {
  WebProcessBytes b(size, 0);
  if (size >= 4) std::memcpy(b.data(), &type, 4);
  return b;
}

void putText(WebProcessBytes& b, std::size_t offset, const std::string& s) { std::memcpy(b.data() + offset, s.data(), s.size()); }

TEST(WebProcessReplies, DecodedWithinTheirBytes) {
  WebProcessBytes url = reply(kMsgUrlCallback, 600);
  putText(url, 4, "page-1");
  putText(url, 516, "orvo_cw://{}");
  WebProcessBytes open = reply(kMsgOpenCallback, 528);
  putText(open, 4, "page-1");
  const std::uint64_t handle = 0xABCDEF0123ull;
  std::memcpy(open.data() + 520, &handle, 8);
  WebProcessBytes log = reply(kMsgLog, 10);
  putText(log, 4, "hello");
  WebProcessBytes snap = reply(kMsgSnapshotCallback, 517);  // the path is only its NUL
  putText(snap, 4, "p");

  WebProcessReply r;
  ASSERT_EQ(decodeWebProcessReply(url.data(), url.size(), &r), WebProcessReplyStatus::kOk);
  EXPECT_EQ(r.id, "page-1");
  EXPECT_EQ(r.text, "orvo_cw://{}");
  ASSERT_EQ(decodeWebProcessReply(open.data(), open.size(), &r), WebProcessReplyStatus::kOk);
  EXPECT_EQ(r.handle, handle);
  ASSERT_EQ(decodeWebProcessReply(log.data(), log.size(), &r), WebProcessReplyStatus::kOk);
  EXPECT_EQ(r.text, "hello");
  ASSERT_EQ(decodeWebProcessReply(snap.data(), snap.size(), &r), WebProcessReplyStatus::kOk);
  EXPECT_EQ(r.id, "p");
  EXPECT_EQ(r.text, "");
  const WebProcessBytes peer = reply(kMsgPeerWindow, 4);
  EXPECT_EQ(decodeWebProcessReply(peer.data(), peer.size(), &r), WebProcessReplyStatus::kOk);
  EXPECT_EQ(r.type, kMsgPeerWindow);
}

TEST(WebProcessReplies, ShortOrUnterminatedAreMalformed) {
  WebProcessBytes idFull = reply(kMsgUrlCallback, 600);
  std::memset(idFull.data() + 4, 'x', 512);  // no NUL inside the id field
  WebProcessBytes urlOpen = reply(kMsgUrlCallback, 530);
  putText(urlOpen, 4, "a");
  std::memset(urlOpen.data() + 516, 'u', 14);  // url runs to the end of the message
  WebProcessBytes logOpen = reply(kMsgLog, 8);
  std::memset(logOpen.data() + 4, 'l', 4);
  WebProcessBytes openIdFull = reply(kMsgOpenCallback, 528);
  std::memset(openIdFull.data() + 4, 'x', 512);
  struct Row {
    const char* name;
    WebProcessBytes bytes;
    WebProcessReplyStatus status;
  } rows[] = {
      {"empty", {}, WebProcessReplyStatus::kMalformed},
      {"three bytes", {14, 0, 0}, WebProcessReplyStatus::kMalformed},
      {"url callback of 516", reply(kMsgUrlCallback, 516), WebProcessReplyStatus::kMalformed},
      {"snapshot callback of 8", reply(kMsgSnapshotCallback, 8), WebProcessReplyStatus::kMalformed},
      {"open callback of 527", reply(kMsgOpenCallback, 527), WebProcessReplyStatus::kMalformed},
      {"log of 4", reply(kMsgLog, 4), WebProcessReplyStatus::kMalformed},
      {"id without NUL", idFull, WebProcessReplyStatus::kMalformed},
      {"url without NUL", urlOpen, WebProcessReplyStatus::kMalformed},
      {"log without NUL", logOpen, WebProcessReplyStatus::kMalformed},
      {"open id without NUL", openIdFull, WebProcessReplyStatus::kMalformed},
      {"type 16", reply(16, 4), WebProcessReplyStatus::kIgnored},
      {"type 1 echoed", reply(kMsgOpenWebPage, 1040), WebProcessReplyStatus::kIgnored},
  };
  for (const Row& r : rows) {
    WebProcessReply out;
    out.id = "untouched";
    EXPECT_EQ(decodeWebProcessReply(r.bytes.empty() ? nullptr : r.bytes.data(), r.bytes.size(), &out), r.status)
        << r.name;
    if (r.status == WebProcessReplyStatus::kMalformed) {
      EXPECT_EQ(out.id, "untouched") << r.name;
      EXPECT_STRNE(webProcessReplyFault(r.bytes.data(), r.bytes.size()), "") << r.name;
    }
  }
}

}  // namespace
}  // namespace Orvo
