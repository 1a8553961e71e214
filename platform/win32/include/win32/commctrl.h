// Common controls, dialog keyboard handling and COM initialisation of the Win32 stand-in.
//
// InitCommonControlsEx registers the progress bar, static, edit and button classes (whatever
// dwICC asks for; the last three are system classes on Windows). Controls keep their state in the
// model: a progress bar its range and position, static and edit their text, a button its text and
// the click that it reports to its parent as WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), button).
// No pixels are drawn.
#pragma once

#include "win32/user.h"

#pragma GCC visibility push(default)

#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_STANDARD_CLASSES 0x00004000

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

#define PROGRESS_CLASSA "msctls_progress32"
#define PROGRESS_CLASSW L"msctls_progress32"
#define WC_STATICA "Static"
#define WC_STATICW L"Static"
#define WC_EDITA "Edit"
#define WC_EDITW L"Edit"
#define WC_BUTTONA "Button"
#define WC_BUTTONW L"Button"

// Progress bar.
#define PBS_SMOOTH 0x01
#define PBM_SETRANGE (WM_USER + 1)    // lParam MAKELPARAM(min, max); answers the old range
#define PBM_SETPOS (WM_USER + 2)      // wParam position, clamped to the range; answers the old one
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)  // wParam min, lParam max
#define PBM_GETRANGE (WM_USER + 7)    // wParam TRUE: answers min, else max
#define PBM_GETPOS (WM_USER + 8)

// Static, edit and button styles (recorded only).
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#ifndef ES_LEFT
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#endif
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L

// Buttons.
#define BM_CLICK 0x00F5
#define BN_CLICKED 0

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Dialog keyboard handling for a modeless dialog: when `lpMsg` is a key message for hDlg or one of
// its descendants, handles it and answers TRUE. Enter on a push button clicks it; Enter elsewhere
// sends WM_COMMAND(IDOK) to the dialog, Escape WM_COMMAND(IDCANCEL). Other messages for the
// dialog are dispatched here too (and answer TRUE), as Windows does.
BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg);
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);

// COM: a per-thread initialisation count. The first call on a thread answers S_OK, later ones
// S_FALSE; a call with another apartment model than the first answers RPC_E_CHANGED_MODE.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106)
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();

namespace qev::win32::com {
// Test view: how many initialisations the calling thread holds.
int initCount();
}  // namespace qev::win32::com

#ifdef UNICODE
#define PROGRESS_CLASS PROGRESS_CLASSW
#define WC_STATIC WC_STATICW
#define WC_EDIT WC_EDITW
#define WC_BUTTON WC_BUTTONW
#define IsDialogMessage IsDialogMessageW
#else
#define PROGRESS_CLASS PROGRESS_CLASSA
#define WC_STATIC WC_STATICA
#define WC_EDIT WC_EDITA
#define WC_BUTTON WC_BUTTONA
#define IsDialogMessage IsDialogMessageA
#endif

#pragma GCC visibility pop
