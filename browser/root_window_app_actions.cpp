// Page calls that act on the window itself, the application or the machine: window state, exit
// and update, version and machine facts, page log lines, uploads, calendar entries, links, the
// energy-saving window and cookies.
#include "app/app_base_info.h"
#include "app/hardware_level_identifier.h"
#include "app/http_feedback.h"
#include "app/system_info.h"
#include "browser/main_context.h"
#include "browser/page_json.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "cef/cef_cookie.h"
#include "duilib/UIDisplayScale.h"
#include "helpers/log.h"
#include "qevsdk/qev_sdk.h"
#include "shared/browser/main_message_loop.h"
#include "win32/shell.h"
#include "win32/text.h"

#include <json/json.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>

namespace client {

namespace {

const char kGreenEnergyWindow[] = "GreenEnergyWindow";

RootWindowManager* Manager() {
  MainContext* context = MainContext::Get();
  return context ? context->GetRootWindowManager() : nullptr;
}

void Answer(RootWindowWin& window, const JsCallRecord& call, const Json::Value& answer) {
  JsCallRecord record;
  record.parameters = answer.toStyledString();
  record.call_id = call.call_id;
  window.ExecuteJsCallBack(record);
}

// "2024-03-05 09:30:00" -> "20240305T093000".
std::string CalendarTime(std::string text) {
  if (text.size() > 10) text[10] = 'T';
  std::string out;
  for (char c : text)
    if (c != '-' && c != ':') out.push_back(c);
  return out;
}

// Every line feed as backslash and "n" (the calendar's escape).
std::string EscapeLineFeeds(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

// Page text that goes into a calendar line of its own: any line break (CR LF, LF or CR) as
// backslash and "n", so that it cannot start a line of its own.
std::string EscapeLineBreaks(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// An absolute http or https address with a host, and nothing a shell could read otherwise.
bool IsWebAddress(const std::string& href) {
  size_t colon = href.find("://");
  if (colon == std::string::npos) return false;
  std::string scheme = href.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  const size_t host = colon + 3;
  if (host >= href.size() || href[host] == '/' || href[host] == '?' || href[host] == '#') return false;
  for (unsigned char c : href)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// The feedback's end on the main thread: the page hears the result unless the SDK's meeting
// window is the only place to show it; the SDK hears it always.
void FinishFeedback(std::weak_ptr<RootWindow> weak, const std::string& result) {
  RootWindowManager* manager = Manager();
  const bool to_page = (manager && manager->HasInMeetingWindow()) || InvokeNativeCmd("get_is_in_meeting", nullptr, true) != 0;
  if (to_page) {
    if (auto self = weak.lock())
      static_cast<RootWindowWin*>(self.get())->SendEventToPage("feedbackResult", result);
    else
      LOGW << "feedback result for a closed window: not shown";
  }
  std::string text = result;
  InvokeNativeCmd("endQuestionFeedBack", text.data(), true);
}

// The upload thread: only the upload itself runs here; its result goes to the main thread.
void HttpFeedbackThread(std::weak_ptr<RootWindow> weak, std::string json) {
  std::string result;
  {
    HttpFeedback feedback;
    feedback.AssembleFeedbackData(json);
    result = feedback.SendFeedback();
  }
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (!loop) return;  // the program's loop has ended
  loop->PostClosure([weak, result] { FinishFeedback(weak, result); });
}

}  // namespace

void RootWindowWin::H5ActionWndMin(const JsCallRecord&) {
  if (hwnd_) ShowWindow(hwnd_, SW_MINIMIZE);
}

void RootWindowWin::H5ActionWndMax(const JsCallRecord&) {
  if (hwnd_) ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
}

void RootWindowWin::H5ActionWndNormal(const JsCallRecord&) {
  if (hwnd_) ShowWindow(hwnd_, SW_RESTORE);
}

void RootWindowWin::H5ActionWndQuit(const JsCallRecord& call) {
  if (AppBaseInfo::GetInstance().IsLogin()) {
    visible_ = false;
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  H5ActionAppExit(call);
}

void RootWindowWin::H5ClosePage(const JsCallRecord&) { Close(true); }

void RootWindowWin::H5ActionAppExit(const JsCallRecord&) {
  if (RootWindowManager* manager = Manager()) {
    if (std::shared_ptr<RootWindow> green = manager->GetRootWindowByName(kGreenEnergyWindow)) green->Close(true);
  }
  ShutdownStatsEvent();
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void RootWindowWin::H5ActionAppUpdate(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  min_track_ = SIZE{10, 10};
  border_width_ = 0;
  border_height_ = 0;
  update_mode_ = true;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("AppUpdateMessage");
  message->GetArgumentList()->SetString(0, page_json::Text(root, "url"));
  CefRefPtr<CefBrowser> browser = GetBrowser();
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  if (frame) frame->SendProcessMessage(PID_RENDERER, message);
}

void RootWindowWin::H5ActionGetVersion(const JsCallRecord& call) {
  Json::Value data, answer;
  if (page_json::Parse(AppBaseInfo::GetInstance().GetVersionJson(), &data) && !data.isNull()) {
    answer["code"] = 512;
    answer["msg"] = "OK";
    answer["data"] = data;
  } else {
    answer["code"] = -1;
    answer["msg"] = "get app version failed";
  }
  Answer(*this, call, answer);
}

void RootWindowWin::H5ActionGetGuid(const JsCallRecord& call) {
  std::string guid;
  GetDeviceUuid(guid);
  Json::Value answer;
  answer["guid"] = guid;
  Answer(*this, call, answer);
}

void RootWindowWin::H5ActionGetDevModel(const JsCallRecord& call) {
  std::string family;
  const long error = GetSystemFamily(family);
  Json::Value answer;
  if (error == 0) {
    answer["code"] = 512;
    answer["msg"] = "OK";
    answer["data"] = family;
  } else {
    answer["code"] = static_cast<Json::Int64>(error);
    answer["msg"] = "get dev model faild:" + std::to_string(error);
    answer["data"] = "";
  }
  Answer(*this, call, answer);
}

void RootWindowWin::H5ActionGetCPUModelString(const JsCallRecord& call) {
  const std::string brand = qevHardwareLevelIdentifier::getCpuBrandString();
  const unsigned int cores = qevHardwareLevelIdentifier::getProcessorCount();
  const int frequency = qevHardwareLevelIdentifier::getMaxFrequency();
  const int score = qevHardwareLevelIdentifier::getCpuScore(cores, frequency, brand);
  LOGI << " cores: " << cores << ", maxFrequency: " << frequency << ", CPU Identification: " << brand
       << ", score: " << score;
  Json::Value answer;
  answer["data"]["cores"] = cores;
  answer["data"]["maxFrequency"] = frequency;
  answer["data"]["identification"] = brand;
  answer["data"]["score"] = score;
  Answer(*this, call, answer);
}

void RootWindowWin::H5LogInfo(const JsCallRecord& call) { LOGI << "h5log:" << call.parameters; }

void RootWindowWin::H5ActionGetLog(const JsCallRecord& call) {
  FlushLog();
  std::thread([json = call.parameters] {
    HttpFeedback feedback;
    feedback.RetrievalCrashLogInHttpFeedback(json);
  }).detach();
}

void RootWindowWin::H5ActionHttpFeedbackRequest(const JsCallRecord& call) {
  FlushLog();
  // The SDK is told on its own thread, before the upload starts.
  InvokeNativeCmd("beginQuestionFeedBack", nullptr, true);
  std::thread(HttpFeedbackThread, weak_from_this(), call.parameters).detach();
}

void RootWindowWin::H5ActionCalendarCall(const JsCallRecord& call) {
  Json::Value answer;
  answer["code"] = 0;
  answer["msg"] = "";
  answer["data"] = true;
  Answer(*this, call, answer);
}

void RootWindowWin::H5ActionCalendarPermissions(const JsCallRecord& call) { H5ActionCalendarCall(call); }

void RootWindowWin::H5ActionCalendarMeeting(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  const Json::Value& copy = page_json::Member(root, "shareCopy");
  const std::string begin = CalendarTime(page_json::Text(root, "beginTime"));
  const std::string end = CalendarTime(page_json::Text(root, "endTime"));
  const std::string title = EscapeLineBreaks(page_json::Text(copy, "title"));
  const std::string content = EscapeLineFeeds(page_json::Text(copy, "content"));
  const std::string location = EscapeLineBreaks(page_json::Text(root, "shareUrl"));
  bool written = false;
  {
    std::ofstream file("meeting.ics", std::ios::binary | std::ios::trunc);
    const char* lines[] = {"BEGIN:VCALENDAR", "METHOD:PUBLISH", "VERSION:2.0", "X-WR-CALNAME:meeting",
                           "X-APPLE-CALENDAR-COLOR:#540EB9", "BEGIN:VEVENT"};
    for (const char* line : lines) file << line << "\r\n";
    file << "DTSTART:" << begin << "\r\n"
         << "DTEND:" << end << "\r\n"
         << "SUMMARY:" << title << "\r\n"
         << "BEGIN:VALARM\r\nTRIGGER:-PT30M\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nEND:VALARM\r\n"
         << "DESCRIPTION:" << content << "\r\n"
         << "LOCATION:" << location << "\r\n"
         << "END:VEVENT\r\nEND:VCALENDAR\r\n";
    file.close();
    written = !file.fail();
    if (!written) LOGE << "write meeting.ics failed";
  }
  // What is there now is not this meeting (an older file, or another program's): not imported.
  if (!written) return;
  ShellExecuteW(nullptr, nullptr, L"meeting.ics", nullptr, nullptr, SW_SHOWNORMAL);
}

void RootWindowWin::H5ActionOpenUrl(const JsCallRecord& call) {
  Json::Value root;
  std::string href;
  if (page_json::Parse(call.parameters, &root)) href = page_json::Text(root, "href");
  // The shell would start a program or open a local file just as well: web addresses only.
  if (!IsWebAddress(href)) {
    LOGW << "open url refused, not a web address:" << href;
    return;
  }
  const std::wstring file = qev::text::toWide(href);
  HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOW);
  LOGI << "open url:" << reinterpret_cast<intptr_t>(result) << "," << GetLastError();
}

void RootWindowWin::H5OpenGreenEnergy(const JsCallRecord& call) {
  Json::Value root;
  if (!page_json::Parse(call.parameters, &root)) return;
  const std::string url = page_json::Text(root, "url");
  if (url.empty()) {
    LOGW << "energy-saving page without url";
    return;
  }
  OpenGreenEnergyWindow(url);
}

void RootWindowWin::OpenGreenEnergyWindow(const std::string& url) {
  RootWindowManager* manager = Manager();
  if (!manager) return;
  RECT rc{};
  if (hwnd_) GetWindowRect(hwnd_, &rc);
  if (std::shared_ptr<RootWindow> open = manager->GetRootWindowByName(kGreenEnergyWindow)) {
    open->Show(ShowNormal);
    return;
  }
  const double scale = DuiLib::GetDisplayScale();
  const int width = static_cast<int>(std::ceil(380 * scale));
  int height = static_cast<int>(std::ceil(600 * scale));
  const int x = rc.left + ((rc.right - rc.left) - width) / 2;
  const int y = rc.top + ((rc.bottom - rc.top) - height) / 2;
  if (y + height > rc.bottom) height = rc.bottom - y;
  auto config = std::make_unique<RootWindowConfig>();
  config->always_on_top = true;
  config->with_controls = false;
  config->with_osr = false;
  config->window_name = kGreenEnergyWindow;
  config->bounds = CefRect(x, y, width, height);
  config->url = url;
  manager->CreateRootWindow(std::move(config));
}

void RootWindowWin::H5ActionDelCookies(const JsCallRecord&) {
  CefRefPtr<CefCookieManager> cookies = CefCookieManager::GetGlobalManager(nullptr);
  if (!cookies) {
    LOGW << "no cookie manager";
    return;
  }
  cookies->DeleteCookies("", "", nullptr);
}

}  // namespace client
