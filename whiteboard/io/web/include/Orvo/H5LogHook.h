// The one log path of the H5 page layer (pages, page message handlers, the web-render host). The
// courseware installs the function when it starts; until then lines are dropped.
//
// Threading: `set` runs before any page or host thread writes; `write` may then run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

namespace Orvo {

class H5LogHook {
public:
  // (level, reserved 0, text, length); the text is also zero-terminated.
  using Function = std::function<void(std::int32_t, std::int32_t, const char*, std::uint64_t)>;

  static H5LogHook& instance();
  void set(Function fn);
  void write(std::int32_t level, const char* text, std::uint64_t length);

private:
  H5LogHook() = default;
  Function fn_;
};

// One line of the H5 layer: "[H5] [<address>]<Class>::<text>\n", written whole with its length.
#define ORVO_H5_LOG(level, self, className, expr)                                                  \
  do {                                                                                             \
    std::ostringstream orvo_h5_os_;                                                                \
    orvo_h5_os_ << "[H5] " << "[" << static_cast<const void*>(self) << "]" << className << "::" << expr \
                << "\n";                                                                           \
    const std::string orvo_h5_line_ = orvo_h5_os_.str();                                           \
    ::Orvo::H5LogHook::instance().write((level), orvo_h5_line_.c_str(), orvo_h5_line_.size());     \
  } while (0)

}  // namespace Orvo
