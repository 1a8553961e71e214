// Splitting a log line into Chunk<512> pieces and joining them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jix/ipc/packet.h"

namespace jix::ipc {

using LogChunk = Chunk<512>;

inline constexpr int kFirstPieceText = 499;
inline constexpr int kLaterPieceText = 503;
inline constexpr uint8_t kChunkFirst = 1;
inline constexpr uint8_t kChunkLast = 2;
// What a reader keeps of one line: a peer that never sends the last piece grows no buffer past it,
// and a longer line is cut there.
inline constexpr std::size_t kMaxLogLineBytes = 64 * 1024;

// "[" pid ":" tid "] "
std::string logLinePrefix(uint32_t pid, uint64_t tid);

// Calls put once per piece, in order; put fills the slot and returns whether it was published.
// Stops at the first piece that is not published and returns false.
bool splitLogLine(int level, std::string_view prefix, std::string_view line,
                  const std::function<bool(const std::function<void(LogChunk&)>&)>& put);

// Joins pieces back into lines; a resumable reader: feed pieces in order, get a line when its
// last piece arrives. Pieces with impossible sizes are dropped along with the line they belong to;
// a line keeps its first kMaxLogLineBytes bytes.
class LogChunkAssembler {
 public:
  struct Line {
    int level;
    std::string text;
  };
  std::optional<Line> feed(const LogChunk& chunk);

 private:
  bool inLine_ = false;
  int level_ = 0;
  std::string text_;
};

}  // namespace jix::ipc
