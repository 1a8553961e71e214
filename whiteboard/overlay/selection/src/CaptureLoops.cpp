#include "quira/QuiraLogWriter.h"
#include "quira/QuiraWbMessages.h"
#include "quira/SelectedObject.h"

namespace quira {

namespace {

// Takes the capture for a loop; false when another window holds it or the window did not get it.
bool takeCapture(HWND window) {
  if (GetCapture() != nullptr) return false;
  SetCapture(window);
  if (GetCapture() != window) return false;
  UpdateWindow(window);
  return true;
}

void endWithCancelMode(HWND window) {
  ReleaseCapture();
  PostMessageW(window, WM_CANCELMODE, 0, 0);
}

// A quit seen inside a loop ends it and stays for the outer loop; an error ends it too.
bool leaveOnQuitOrError(BOOL got, const MSG& msg, HWND window) {
  if (got != 0 && got != -1) return false;
  if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
  if (GetCapture() == window) ReleaseCapture();
  return true;
}

int xOf(LPARAM lp) { return static_cast<short>(LOWORD(lp)); }
int yOf(LPARAM lp) { return static_cast<short>(HIWORD(lp)); }

}  // namespace

bool TrackMouseCursor(HWND window, const std::function<void(int x, int y)>& action, POINT* last) {
  if (!takeCapture(window)) return false;
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (leaveOnQuitOrError(got, msg, window)) return true;
    if (GetCapture() != window) {
      QUIRA_LOG(3, "+++++ TrackMouseCursor captured=" << GetCapture());
      DispatchMessageW(&msg);
      return true;
    }
    switch (msg.message) {
      case WM_CANCELMODE:
        QUIRA_LOG(3, "+++++ TrackMouseCursor WM_CANCELMODE");
        ReleaseCapture();
        DispatchMessageW(&msg);
        return true;
      case WM_CAPTURECHANGED:
        QUIRA_LOG(3, "+++++ TrackMouseCursor WM_CAPTURECHANGED");
        DispatchMessageW(&msg);
        return true;
      case WM_KEYDOWN:
        if (msg.wParam != VK_ESCAPE) continue;  // other keys are swallowed
        [[fallthrough]];
      case WM_RBUTTONDOWN:
      case QUIRA_WB_MSG_CANCEL_TRACKING:
        QUIRA_LOG(3, "+++++ TrackMouseCursor msg=" << msg.message);
        endWithCancelMode(window);
        return true;
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP: {
        const int x = xOf(msg.lParam), y = yOf(msg.lParam);
        if (last != nullptr) *last = POINT{x, y};
        if (action) action(x, y);
        if (msg.message == WM_LBUTTONUP) {
          endWithCancelMode(window);
          return true;
        }
        break;
      }
      default:
        DispatchMessageW(&msg);
    }
  }
}

namespace {

bool trackVertices(HWND window, const ExternalControllerPtr& controller, POINT* last, bool polygon) {
  if (!takeCapture(window)) return false;
  bool down = true;
  bool closed = false;
  MSG msg;
  auto store = [&](LPARAM lp) {
    const POINT p{xOf(lp), yOf(lp)};
    if (last != nullptr) *last = p;
    return QzPoint{static_cast<float>(p.x), static_cast<float>(p.y)};
  };
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (leaveOnQuitOrError(got, msg, window)) return true;
    if (GetCapture() != window) {
      endWithCancelMode(window);
      return true;
    }
    switch (msg.message) {
      case WM_LBUTTONDOWN: {
        const QzPoint p = store(msg.lParam);
        if (controller) controller->continueShape(p, true);  // a new vertex
        down = true;
        break;
      }
      case WM_MOUSEMOVE:
        if (down) {
          const QzPoint p = store(msg.lParam);
          if (controller) controller->continueShape(p, false);
        }
        break;
      case WM_LBUTTONUP:
        if (down) {
          InvalidateRect(window, nullptr, FALSE);
          UpdateWindow(window);
          down = false;
          if (polygon && closed) {
            endWithCancelMode(window);
            return true;
          }
        }
        break;
      case QUIRA_WB_MSG_POLYGON_CLOSED:
        if (!polygon) {
          DispatchMessageW(&msg);
          break;
        }
        closed = (msg.wParam & 0xFF) != 0;
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        if (closed && !down) {
          endWithCancelMode(window);
          return true;
        }
        break;
      case WM_KEYDOWN:
        if (msg.wParam != VK_ESCAPE) break;  // other keys are swallowed
        [[fallthrough]];
      case WM_RBUTTONDOWN:
      case QUIRA_WB_MSG_CANCEL_TRACKING:
        endWithCancelMode(window);
        return true;
      default:
        DispatchMessageW(&msg);
    }
  }
}

}  // namespace

bool TrackPolyline(HWND window, const ExternalControllerPtr& controller, POINT* last) {
  return trackVertices(window, controller, last, false);
}

bool TrackPolygon(HWND window, const ExternalControllerPtr& controller, POINT* last) {
  return trackVertices(window, controller, last, true);
}

}  // namespace quira
