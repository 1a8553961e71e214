// A small logging kit shaped like EasyLogger: six levels, per-level line fields, one output filter
// and a port (supplied by the kit's user) that locks the output, writes finished lines and gives
// the time, process and thread texts.
//
// Threading: any thread may log; the port's output lock serialises line assembly and output.
#pragma once

#include <cstddef>
#include <cstdint>

#define ELOG_LVL_ASSERT 0
#define ELOG_LVL_ERROR 1
#define ELOG_LVL_WARN 2
#define ELOG_LVL_INFO 3
#define ELOG_LVL_DEBUG 4
#define ELOG_LVL_VERBOSE 5

#define ELOG_FMT_LVL (1u << 0)
#define ELOG_FMT_TAG (1u << 1)
#define ELOG_FMT_TIME (1u << 2)
#define ELOG_FMT_P_INFO (1u << 3)
#define ELOG_FMT_T_INFO (1u << 4)
#define ELOG_FMT_DIR (1u << 5)   // accepted, not printed
#define ELOG_FMT_FUNC (1u << 6)  // accepted, not printed
#define ELOG_FMT_LINE (1u << 7)  // accepted, not printed
#define ELOG_FMT_ALL 0xFFu

#define ELOG_LINE_BUF_SIZE 4096
#define ELOG_FILTER_TAG_LVL_MAX 5

enum ElogErrCode { ELOG_NO_ERR = 0 };

ElogErrCode elog_init();
void elog_deinit();
void elog_start();
void elog_stop();
void elog_set_output_enabled(bool enabled);
void elog_set_fmt(uint8_t level, size_t set);
void elog_set_filter_lvl(uint8_t level);
uint8_t elog_get_filter_lvl();
void elog_output(uint8_t level, const char* tag, const char* file, const char* func, long line,
                 const char* format, ...) __attribute__((format(printf, 6, 7)));

// The port: supplied by the user of the kit.
ElogErrCode elog_port_init();
void elog_port_deinit();
void elog_port_output(const char* log, size_t size);
void elog_port_output_lock();
void elog_port_output_unlock();
const char* elog_port_get_time();
const char* elog_port_get_p_info();
const char* elog_port_get_t_info();

#define elog_a(tag, ...) elog_output(ELOG_LVL_ASSERT, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_e(tag, ...) elog_output(ELOG_LVL_ERROR, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_w(tag, ...) elog_output(ELOG_LVL_WARN, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_i(tag, ...) elog_output(ELOG_LVL_INFO, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_d(tag, ...) elog_output(ELOG_LVL_DEBUG, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_v(tag, ...) elog_output(ELOG_LVL_VERBOSE, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)

// With LOG_TAG defined before the include.
#ifdef LOG_TAG
#define log_a(...) elog_a(LOG_TAG, __VA_ARGS__)
#define log_e(...) elog_e(LOG_TAG, __VA_ARGS__)
#define log_w(...) elog_w(LOG_TAG, __VA_ARGS__)
#define log_i(...) elog_i(LOG_TAG, __VA_ARGS__)
#define log_d(...) elog_d(LOG_TAG, __VA_ARGS__)
#define log_v(...) elog_v(LOG_TAG, __VA_ARGS__)
#endif
