// Test API of the browser runtime stand-in. Production code never includes this header.
//
// Every call may be made from any thread but the runtime's own (UI tasks, IO, renderer): each
// waits for the browser program's answer, bounded by timeout_ms. False on time-out or error.
#pragma once

#include "cef/cef_v8.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace cef_test {

// Browser program to start (default: $QEV_CHROMIUM, else /usr/bin/chromium). Before the start.
void SetBrowserProgram(const std::string& path);
// Process id of the running browser program; 0 when none runs.
int BrowserProgramPid();
// Starts the browser program now (it otherwise starts with the first browser).
bool StartBrowserProgram();
// Pages the runtime opened ahead, ready to be taken by the next browser of their context.
int SparePages();
// Pages taken that way since the browser program started.
int SparePagesTaken();
// Runs a script in the main world of the browser's main frame (or of the frame with that
// identifier); *result receives its value as JSON text (a promise is awaited).
bool RunScript(CefRefPtr<CefBrowser> browser, const std::string& script, std::string* result = nullptr,
               int timeout_ms = 30000, int64_t frame_id = 0);
// Waits until the script's value is true.
bool WaitForScript(CefRefPtr<CefBrowser> browser, const std::string& script, int timeout_ms = 30000);
// A mouse click at the centre of the first element the selector finds (main frame), or at a point
// of the viewport.
bool Click(CefRefPtr<CefBrowser> browser, const std::string& selector, int timeout_ms = 30000);
bool ClickAt(CefRefPtr<CefBrowser> browser, int x, int y, int timeout_ms = 30000);
// The same with a button ("left", "middle", "right") and modifier keys held (bits below).
enum ClickModifier { kAlt = 1, kCtrl = 2, kMeta = 4, kShift = 8 };
bool ClickWith(CefRefPtr<CefBrowser> browser, const std::string& selector, const std::string& button, int modifiers,
               int timeout_ms = 30000);
// A drag from outside the browser dropped at the centre of the element (main frame): the drag
// handler's OnDragEnter sees it first (on the UI thread); unless it refuses (*refused), the page
// gets dragenter, dragover and drop with a "text/uri-list" item for the link and a "text/plain"
// one for the text. operations: DRAG_OPERATION_* bits.
struct DragContent {
  std::string link_url;
  std::string text;
};
bool DragOnto(CefRefPtr<CefBrowser> browser, const std::string& selector, const DragContent& content,
              uint32_t operations, bool* refused, int timeout_ms = 30000);
// Focuses the element and types the text as keyboard input; each character goes to the keyboard
// handler's OnPreKeyEvent first (on the UI thread), and those it consumes never reach the page.
bool Type(CefRefPtr<CefBrowser> browser, const std::string& selector, const std::string& text,
          int timeout_ms = 30000);
// PNG of the viewport.
bool Screenshot(CefRefPtr<CefBrowser> browser, std::vector<unsigned char>* png, int timeout_ms = 30000);
// Live browsers; frames of one browser as identifier and URL.
std::vector<CefRefPtr<CefBrowser>> Browsers();
struct FrameInfo {
  int64_t id;
  int64_t parent;  // 0 for the main frame
  std::string url;
};
std::vector<FrameInfo> Frames(CefRefPtr<CefBrowser> browser);
// The internal URL that stands for a custom-scheme URL (the URL itself otherwise).
std::string InternalUrl(const std::string& url);
// Custom schemes the app registered, with their options.
std::map<std::string, int> CustomSchemes();
// V8 contexts the runtime keeps for the browser (those not released yet).
size_t ContextsKept(CefRefPtr<CefBrowser> browser);
// Main-frame and sub-frame document requests the runtime keeps for the browser (those that have
// neither loaded nor failed yet).
size_t DocumentRequestsKept(CefRefPtr<CefBrowser> browser);
// The runtime still refers to the browser: it is open, or it closed and the application still
// refers to it, to a frame of it or to a V8 context of it. A closed one goes as the next browser
// opens.
bool BrowserKept(int id);
// Page sessions whose events the runtime hands to a browser (those of browsers not closed).
size_t SessionsKept();
// Called on the runtime's reader thread as it takes a new V8 context of a page (done false) and
// once it has (done true); it may hold the thread. Empty: none.
void SetContextCreatedHook(std::function<void(bool done)> hook);

}  // namespace cef_test

#pragma GCC visibility pop
