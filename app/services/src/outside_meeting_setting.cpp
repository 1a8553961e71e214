#include "app/outside_meeting_setting.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <windows.h>

#include "helpers/log.h"
#include "helpers/text.h"
#include "qevsdk/leveldb_manager.h"

namespace {
constexpr char kDbName[] = "outsidemeetingsetting";
}

std::shared_ptr<qevOutsideMeetingSetting> qevOutsideMeetingSetting::GetInstance() {
  static std::shared_ptr<qevOutsideMeetingSetting> instance(new qevOutsideMeetingSetting());
  return instance;
}

std::shared_ptr<qevOutsideMeetingSetting> qevOutsideMeetingSetting::CreateForTest() {
  return std::shared_ptr<qevOutsideMeetingSetting>(new qevOutsideMeetingSetting());
}

qevOutsideMeetingSetting::qevOutsideMeetingSetting() {
  auto mgr = LevelDBManager::GetInstance();
  db_ = mgr->OpenDataBase(kDbName);
  if (!db_) {
    LOGE << "setting db open failed";
    (void)mgr->DestroyDataBase(kDbName);
    db_ = mgr->OpenDataBase(kDbName);
  }
}

int qevOutsideMeetingSetting::GetInt(const char* key) {
  std::string text;
  if (!db_ || db_->Get(key, text) != 0) return 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int>(v);
}

int qevOutsideMeetingSetting::GetWidth() { return GetInt("width"); }
int qevOutsideMeetingSetting::GetHeight() { return GetInt("height"); }

double qevOutsideMeetingSetting::GetDpi() {
  std::string text;
  if (!db_ || db_->Get("dpi", text) != 0) return 0.0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? 0.0 : v;
}

void qevOutsideMeetingSetting::SetWidth(int width) {
  if (db_) (void)db_->Put("width", std::to_string(width));
}
void qevOutsideMeetingSetting::SetHeight(int height) {
  if (db_) (void)db_->Put("height", std::to_string(height));
}
void qevOutsideMeetingSetting::SetDpi(double dpi) {
  if (db_) (void)db_->Put("dpi", FormatDouble(dpi));
}

void qevOutsideMeetingSetting::CloseDataBase() { (void)LevelDBManager::GetInstance()->CloseDataBase(kDbName); }

std::string CalendarMeetingInfo::NormalizeTime(const std::string& t) {
  static const char shape[] = "dddd-dd-dd dd:dd:dd";
  if (t.size() != sizeof shape - 1) return {};
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(t[i])) != 0;
    if (shape[i] == 'd' ? !digit : t[i] != shape[i]) return {};
  }
  std::string out = t;
  out[10] = 'T';
  std::string r;
  for (char c : out)
    if (c != '-' && c != ':') r.push_back(c);
  return r;
}

std::string CalendarMeetingInfo::EscapeText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' || c == ';' || c == ',') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool CalendarMeetingInfo::WriteIcsFile() {
  const std::string begin = NormalizeTime(beginTime), end = NormalizeTime(endTime);
  if (begin.empty() || end.empty()) {
    LOGE << "calendar time not understood: begin=" << beginTime << " end=" << endTime;
    return false;
  }
  const char* lines[] = {"BEGIN:VCALENDAR", "METHOD:PUBLISH", "VERSION:2.0", "X-WR-CALNAME:meeting",
                         "X-APPLE-CALENDAR-COLOR:#540EB9", "BEGIN:VEVENT"};
  std::string text;
  for (const char* l : lines) text += std::string(l) + "\r\n";
  text += "DTSTART:" + begin + "\r\n";
  text += "DTEND:" + end + "\r\n";
  text += "SUMMARY:" + EscapeText(title) + "\r\n";
  text += "BEGIN:VALARM\r\nTRIGGER:-PT30M\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nEND:VALARM\r\n";
  text += "DESCRIPTION:" + EscapeText(content) + "\r\n";
  text += "LOCATION:" + EscapeText(shareUrl) + "\r\n";
  text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  bool written = false;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    written = static_cast<bool>(out);
  }
  if (!written) LOGE << "calendar file not written: " << path;
  // As before: the shell is asked to open the path even when writing failed.
  std::wstring wide = qev::text::toWide(path);
  ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return written;
}
