// Modal dialogs from dialog templates: DialogBoxParamA with its dialog procedure, the item-text
// calls and EndDialog. A template is a resource of a module; here a module registers its templates
// through qev::win32::registerDialogTemplate (what a resource script does on Windows).
//
// Headless: a dialog shows only when somebody is there to answer it. Tests stand in for the user
// through win32/dialog_test.h (a prompt handler); without one DialogBoxParamA fails with -1 and
// ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION, as in a session without a desktop.
//
// Threading: the dialog belongs to the calling thread; its modal loop pumps that thread's queue, so
// posted messages and sent messages to the thread's other windows are handled meanwhile. EndDialog
// may be called from any thread.
#pragma once

#include "win32/user.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION 1459L

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Creates the dialog, sends WM_INITDIALOG (lParam dwInitParam), shows it and runs the modal loop
// until EndDialog; answers EndDialog's result, or -1 when the template is missing or nobody can
// answer (GetLastError says which). The owner is recorded only.
INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// Ends the modal loop of hDlg with nResult; FALSE when hDlg is no running dialog.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
// Copies at most cchMax - 1 bytes and a terminating zero; answers the bytes copied.
UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);

namespace qev::win32 {

struct DialogItem {
  int id;
  std::string className;  // "Static", "Edit" or "Button"
};
// Makes template `id` a resource of `module` (null: the program); a second registration replaces
// the first. removeDialogTemplate takes it away again.
void registerDialogTemplate(HMODULE module, int id, std::string caption, std::vector<DialogItem> items);
void removeDialogTemplate(HMODULE module, int id);

}  // namespace qev::win32

#pragma GCC visibility pop
