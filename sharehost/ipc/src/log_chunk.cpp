#include "jix/ipc/log_chunk.h"

#include <algorithm>
#include <cstring>

#include "jix/ipc/records.h"

namespace jix::ipc {

std::string logLinePrefix(uint32_t pid, uint64_t tid) {
  std::string out = "[";
  out += std::to_string(pid);
  out += ':';
  out += std::to_string(tid);
  out += "] ";
  return out;
}

bool splitLogLine(int level, std::string_view prefix, std::string_view line,
                  const std::function<bool(const std::function<void(LogChunk&)>&)>& put) {
  // The prefix and the line travel as one text; the first piece holds at most 499 bytes of it.
  std::string text;
  text.reserve(prefix.size() + line.size());
  text.append(prefix).append(line);
  std::size_t done = std::min<std::size_t>(text.size(), kFirstPieceText);
  const bool whole = done == text.size();
  bool ok = put([&](LogChunk& c) {
    c.bytes[0] = whole ? (kChunkFirst | kChunkLast) : kChunkFirst;
    writeField<int32_t>(&c, 4, static_cast<int32_t>(done + 4));
    writeField<int32_t>(&c, 8, level);
    std::memcpy(c.bytes + 12, text.data(), done);
  });
  while (ok && done < text.size()) {
    const std::size_t n = std::min<std::size_t>(text.size() - done, kLaterPieceText);
    const bool last = done + n == text.size();
    ok = put([&](LogChunk& c) {
      c.bytes[0] = last ? kChunkLast : 0;
      writeField<int32_t>(&c, 4, static_cast<int32_t>(n));
      std::memcpy(c.bytes + 8, text.data() + done, n);
    });
    done += n;
  }
  return ok;
}

std::optional<LogChunkAssembler::Line> LogChunkAssembler::feed(const LogChunk& c) {
  const uint8_t flags = c.bytes[0];
  const int32_t size = readField<int32_t>(&c, 4);
  if (flags & kChunkFirst) {
    if (size < 4 || size > kFirstPieceText + 4) {
      inLine_ = false;
      return std::nullopt;
    }
    inLine_ = true;
    level_ = readField<int32_t>(&c, 8);
    text_.assign(reinterpret_cast<const char*>(c.bytes + 12), static_cast<std::size_t>(size - 4));
  } else {
    if (!inLine_) return std::nullopt;  // a later piece without its first one
    if (size < 0 || size > kLaterPieceText) {
      inLine_ = false;
      return std::nullopt;
    }
    const std::size_t room = kMaxLogLineBytes - std::min(kMaxLogLineBytes, text_.size());
    text_.append(reinterpret_cast<const char*>(c.bytes + 8), std::min(room, static_cast<std::size_t>(size)));
  }
  if (flags & kChunkLast) {
    inLine_ = false;
    return Line{level_, std::move(text_)};
  }
  return std::nullopt;
}

}  // namespace jix::ipc
