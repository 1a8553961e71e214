// The size of the window outside meetings across runs ("./database/outsidemeetingsetting" under
// the working folder), and the calendar export of a meeting.
//
// Threading: main thread (creation of the singleton is thread-safe).
#pragma once

#include <memory>
#include <string>

class LevelDBObject;

class qevOutsideMeetingSetting {
 public:
  static std::shared_ptr<qevOutsideMeetingSetting> GetInstance();
  // A store of its own over the database of the working folder as it is now (tests: the one
  // process-wide store opens its database once, in the working folder of its first use).
  static std::shared_ptr<qevOutsideMeetingSetting> CreateForTest();

  // 0 (0.0) when missing, unreadable or not a number.
  int GetWidth();
  int GetHeight();
  double GetDpi();
  void SetWidth(int width);
  void SetHeight(int height);
  void SetDpi(double dpi);  // stored with "%f"
  void CloseDataBase();

 private:
  qevOutsideMeetingSetting();
  int GetInt(const char* key);

  std::shared_ptr<LevelDBObject> db_;
};

struct CalendarMeetingInfo {
  std::string beginTime;  // "YYYY-MM-DD hh:mm:ss"
  std::string endTime;
  std::string title;
  std::string content;
  std::string shareUrl;
  std::string path = "meeting.ics";

  // Writes the iCalendar file (CR LF lines; SUMMARY, DESCRIPTION and LOCATION escaped) and has
  // the shell open it. A time that does not read as "YYYY-MM-DD hh:mm:ss" writes and opens
  // nothing (error line); false then, or when the file cannot be written.
  bool WriteIcsFile();

  // "2025-01-23 09:30:00" -> "20250123T093000"; empty when the text is not of that form.
  static std::string NormalizeTime(const std::string& text);
  // Backslash, ';' and ',' escaped, line breaks as "\n".
  static std::string EscapeText(const std::string& text);
};
