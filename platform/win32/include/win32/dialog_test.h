// Test API of the modal dialogs (win32/dialog.h): a prompt handler stands for the user in front
// of the screen. Production code never includes this header.
//
// Threading: the handler runs on the dialog's thread, inside DialogBoxParamA, after WM_INITDIALOG;
// it may answer at once (set item texts, press a button) or leave the dialog open for another
// thread to answer through the functions below, which may be called from any thread.
#pragma once

#include "win32/dialog.h"

#include <functional>
#include <vector>

#pragma GCC visibility push(default)

namespace qev::win32::dialog {

using PromptHandler = std::function<void(HWND dialog, int templateId)>;
// Null takes the handler away: dialogs fail again.
void setPromptHandler(PromptHandler handler);
// Dialogs whose modal loop runs, oldest first.
std::vector<HWND> openDialogs();
// What a click does: WM_COMMAND(MAKEWPARAM(id, BN_CLICKED)) posted to the dialog.
void pressButton(HWND dialog, int id);
// The close box: WM_CLOSE posted to the dialog.
void closeDialog(HWND dialog);

}  // namespace qev::win32::dialog

#pragma GCC visibility pop
