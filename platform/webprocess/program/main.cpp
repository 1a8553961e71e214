// WebProcess stand-in: the web-render program the host starts with --host=<window>. It announces
// itself (message 14), records every message it gets, answers page opens (32 at once, 31 with the
// page's scripted address once the open is handled), snapshots (writes a PNG, then 33) and scripts (15), and ends on 12.
//
// Environment:
//   QEV_WEBPROCESS_RECORD  file that gets every message received: a 4-byte length, then the bytes
//   QEV_WEBPROCESS_URL     address sent in 31 after an open (default: an "init" page message);
//                          several addresses separated by newlines go as one 31 each, in order
//   QEV_WEBPROCESS_MODE    "silent": never announce; "hang": stop answering after the first page
//                          request; "crash": die (SIGKILL) on the first page request; "eager":
//                          send an open's 31 while handling the open, before the host's send returns
// A page id starting "short-reply" is answered with a 32 cut to 12 bytes.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "webprocess/copydata_link.h"

namespace {

using qev::webprocess::CopyDataFrame;

int g_fd = -1;
std::uint64_t g_window = 0;
std::uint64_t g_nextHandle = 0x7000;
std::string g_mode;
bool g_exit = false;
std::vector<std::vector<std::uint8_t>> g_deferred;

void record(const std::vector<std::uint8_t>& bytes) {
  const char* path = std::getenv("QEV_WEBPROCESS_RECORD");
  if (path == nullptr) return;
  FILE* f = std::fopen(path, "ab");
  if (f == nullptr) return;
  const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
  std::fwrite(&n, sizeof n, 1, f);
  if (n > 0) std::fwrite(bytes.data(), 1, n, f);
  std::fclose(f);
}

std::int64_t handle(const CopyDataFrame& frame);

void reply(std::vector<std::uint8_t> bytes) {
  std::int32_t type = 0;
  std::memcpy(&type, bytes.data(), sizeof type);
  qev::webprocess::sendAndServe(g_fd, g_window, type, bytes.data(), bytes.size(), handle, 10000);
}

std::vector<std::uint8_t> idReply(std::int32_t type, const std::string& id, std::size_t size) {
  std::vector<std::uint8_t> b(size, 0);
  std::memcpy(b.data(), &type, 4);
  std::memcpy(b.data() + 4, id.data(), std::min<std::size_t>(id.size(), std::min<std::size_t>(511, size - 4)));
  return b;
}

std::vector<std::uint8_t> textReply(std::int32_t type, const std::string& id, const std::string& text) {
  std::vector<std::uint8_t> b = idReply(type, id, 516 + text.size() + 1);
  std::memcpy(b.data() + 516, text.data(), text.size());
  return b;
}

std::string textAt(const std::vector<std::uint8_t>& b, std::size_t offset, std::size_t field) {
  if (b.size() <= offset) return {};
  const std::size_t n = std::min(field, b.size() - offset);
  return std::string(reinterpret_cast<const char*>(b.data() + offset), strnlen(reinterpret_cast<const char*>(b.data() + offset), n));
}

std::int64_t handle(const CopyDataFrame& frame) {
  record(frame.data);
  if (frame.data.size() < 4) return 0;
  std::int32_t type = 0;
  std::memcpy(&type, frame.data.data(), 4);
  const bool pageRequest = type >= 1 && type <= 8;
  if (pageRequest && g_mode == "crash") raise(SIGKILL);
  if (pageRequest && g_mode == "hang") {
    for (;;) pause();
  }
  const std::string id = textAt(frame.data, 4, 512);
  switch (type) {
    case 1: {
      if (id.rfind("short-reply", 0) == 0) {
        std::vector<std::uint8_t> b = idReply(32, id, 12);
        reply(b);
        break;
      }
      std::vector<std::uint8_t> open = idReply(32, id, 528);
      const std::uint64_t h = g_nextHandle++;
      std::memcpy(open.data() + 520, &h, 8);
      reply(open);
      const char* url = std::getenv("QEV_WEBPROCESS_URL");
      // The page's address comes later, once the open has been handled, as a page reports it.
      const std::string urls = url != nullptr ? url : "orvo_cw://{\"eventType\":\"init\"}";
      for (std::size_t from = 0; from <= urls.size();) {
        std::size_t nl = urls.find('\n', from);
        if (nl == std::string::npos) nl = urls.size();
        if (nl > from) {
          std::vector<std::uint8_t> address = textReply(31, id, urls.substr(from, nl - from));
          if (g_mode == "eager") {
            reply(std::move(address));
          } else {
            g_deferred.push_back(std::move(address));
          }
        }
        from = nl + 1;
      }
      break;
    }
    case 7: {
      const std::string path = textAt(frame.data, 516, 512);
      const std::uint8_t px[4] = {255, 255, 255, 255};
      stbi_write_png(path.c_str(), 1, 1, 4, px, 4);
      reply(textReply(33, id, path));
      break;
    }
    case 21: {
      const std::string text = "evaluate " + id;
      std::vector<std::uint8_t> log(4 + text.size() + 1, 0);
      const std::int32_t logType = 15;
      std::memcpy(log.data(), &logType, 4);
      std::memcpy(log.data() + 4, text.data(), text.size());
      reply(log);
      break;
    }
    case 12:
      g_exit = true;  // after the answer, as a window procedure returns before its program ends
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: WebProcess --host=WINDOW\n"
                      "  The web-render program the host starts: announces itself to WINDOW and\n"
                      "  answers its page requests (QEV_WEBPROCESS_RECORD, QEV_WEBPROCESS_URL and\n"
                      "  QEV_WEBPROCESS_MODE steer it).\n",
                      stdout) < 0;
  std::uint64_t host = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--host=", 7) == 0) host = std::strtoull(argv[i] + 7, nullptr, 10);
  }
  const char* mode = std::getenv("QEV_WEBPROCESS_MODE");
  g_mode = mode != nullptr ? mode : "";
  if (g_mode == "silent") {
    for (;;) pause();
  }
  g_fd = qev::webprocess::connectTo(host);
  if (g_fd < 0) return 2;
  g_window = qev::webprocess::crossProcessWindow(1);
  const std::int32_t peer = 14;
  if (qev::webprocess::sendAndServe(g_fd, g_window, peer, &peer, sizeof peer, handle, 30000) !=
      qev::webprocess::SendResult::kAcked) {
    return 3;
  }
  if (g_exit) return 0;
  for (;;) {
    while (!g_deferred.empty()) {
      std::vector<std::uint8_t> next = std::move(g_deferred.front());
      g_deferred.erase(g_deferred.begin());
      reply(std::move(next));
    }
    pollfd p{g_fd, POLLIN, 0};
    poll(&p, 1, -1);
    if (!qev::webprocess::serveWaiting(g_fd, handle) || g_exit) return 0;
  }
}
