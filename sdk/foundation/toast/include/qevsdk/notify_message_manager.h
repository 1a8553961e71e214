// The toast pool: a few borderless kit windows that show short self-closing messages within the
// main window's region.
//
// Threading: Show* may be called from any thread; away from the UI thread the request is posted
// through UiTaskDispatcher and shown there in the order posted. Every other method runs on the UI
// thread. The pool lives until process exit.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The placement region of toasts and pop-ups; the main window implements it.
class qevClientRegion {
 public:
  virtual ~qevClientRegion() = default;
  // The window's rectangle less a docked side panel; screen coordinates, or moved to (0, 0) with
  // clientCoordinates.
  virtual void GetClientRect(RECT& rect, bool clientCoordinates) = 0;
};

class qevNotifyMessageManager {
 public:
  // Toast styles: 2 dark (the usual), 0 light.
  static constexpr int kStyleDark = 2;
  static constexpr int kStyleLight = 0;
  // Flag of ShowMessage: 1 changes only the text of a toast with the same id that is still shown
  // (its time keeps running); 0 replaces it and starts its time again.
  static constexpr int kFlagTextOnly = 1;

  struct ShownToast {
    HWND hwnd;
    int toastId;
    int style;
    std::wstring text;
    RECT rect;  // screen coordinates
  };

  static qevNotifyMessageManager* GetInstance();

  // Creates `count` hidden toast windows (at least 1) owned by `owner`. `region` must outlive the
  // windows (DestroyWindows) and may be null: then the owner's monitor work area is used.
  void CreateWindows(HWND owner, qevClientRegion* region, int count);
  void ShowMessage(const std::wstring& text, int durationMs, int toastId, int flag);
  void ShowMessageShort(const std::wstring& text, int durationMs);
  void ShowMessageStyle0(const std::wstring& text, int durationMs, int toastId, int flag);
  void UpdatePositions();
  // A different owner (null included) closes the shown toasts.
  void SetOwner(HWND owner);
  void DestroyWindows();

  // The shown toasts, oldest first (UI thread).
  std::vector<ShownToast> GetShownToasts() const;

  class ToastWnd;

 private:
  qevNotifyMessageManager() = default;
  void Show(const std::wstring& text, int durationMs, int toastId, int flag, int style);
  void Hide(ToastWnd* wnd);
  RECT PlacementArea() const;

  HWND owner_ = nullptr;
  qevClientRegion* region_ = nullptr;
  std::vector<std::unique_ptr<ToastWnd>> windows_;
  std::vector<ToastWnd*> shown_;  // in the order shown
};
