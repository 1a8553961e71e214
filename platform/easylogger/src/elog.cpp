// Line assembly and level filtering; the port does the rest.
#include "elog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* const kLevelPrefix[] = {"A/", "E/", "W/", "I/", "D/", "V/"};
constexpr size_t kTagWidth = 8;

size_t g_fmt[6];
std::atomic<uint8_t> g_filter{ELOG_LVL_VERBOSE};
std::atomic<bool> g_enabled{false};
std::atomic<bool> g_inited{false};
char g_line[ELOG_LINE_BUF_SIZE + 1];  // guarded by the port's output lock; +1 for the zero

size_t Append(size_t pos, const char* text) {
  size_t n = std::strlen(text);
  if (pos + n > ELOG_LINE_BUF_SIZE - 1) n = ELOG_LINE_BUF_SIZE - 1 - pos;
  std::memcpy(g_line + pos, text, n);
  return pos + n;
}

}  // namespace

ElogErrCode elog_init() {
  if (g_inited.exchange(true)) return ELOG_NO_ERR;
  for (size_t& f : g_fmt) f = ELOG_FMT_LVL | ELOG_FMT_TAG;
  return elog_port_init();
}

void elog_deinit() {
  if (!g_inited.exchange(false)) return;
  g_enabled = false;
  elog_port_deinit();
}

void elog_start() { g_enabled = true; }
void elog_stop() { g_enabled = false; }
void elog_set_output_enabled(bool enabled) { g_enabled = enabled; }

void elog_set_fmt(uint8_t level, size_t set) {
  if (level <= ELOG_LVL_VERBOSE) g_fmt[level] = set;
}

void elog_set_filter_lvl(uint8_t level) { g_filter = level; }
uint8_t elog_get_filter_lvl() { return g_filter; }

void elog_output(uint8_t level, const char* tag, const char*, const char*, long, const char* format, ...) {
  if (level > ELOG_LVL_VERBOSE || level > g_filter || !g_enabled) return;
  elog_port_output_lock();
  size_t fmt = g_fmt[level];
  size_t pos = 0;
  if (fmt & ELOG_FMT_LVL) pos = Append(pos, kLevelPrefix[level]);
  if (fmt & ELOG_FMT_TAG) {
    pos = Append(pos, tag ? tag : "");
    size_t tl = tag ? std::strlen(tag) : 0;
    for (; tl < kTagWidth; tl++) pos = Append(pos, " ");
    pos = Append(pos, " ");
  }
  if (fmt & (ELOG_FMT_TIME | ELOG_FMT_P_INFO | ELOG_FMT_T_INFO)) {
    pos = Append(pos, "[");
    if (fmt & ELOG_FMT_TIME) pos = Append(pos, elog_port_get_time());
    if (fmt & ELOG_FMT_P_INFO) {
      pos = Append(pos, " ");
      pos = Append(pos, elog_port_get_p_info());
    }
    if (fmt & ELOG_FMT_T_INFO) {
      pos = Append(pos, " ");
      pos = Append(pos, elog_port_get_t_info());
    }
    pos = Append(pos, "] ");
  }
  va_list ap;
  va_start(ap, format);
  // Leave room for the newline: the whole line stays within the buffer.
  int n = std::vsnprintf(g_line + pos, ELOG_LINE_BUF_SIZE - pos, format, ap);
  va_end(ap);
  if (n > 0) {
    pos += static_cast<size_t>(n);
    if (pos > ELOG_LINE_BUF_SIZE - 1) pos = ELOG_LINE_BUF_SIZE - 1;
  }
  g_line[pos++] = '\n';
  g_line[pos] = '\0';
  elog_port_output(g_line, pos);
  elog_port_output_unlock();
}
