// Test API of the input-method contexts (win32/imm.h): read and set a window's modes as the input
// method would, and see whether every ImmGetContext was released.
#pragma once

#include "win32/imm.h"

#pragma GCC visibility push(default)

namespace qev::win32::imm {

// The modes of a window's context; 0 when the window never had one.
DWORD conversionOf(HWND hWnd);
DWORD sentenceOf(HWND hWnd);
// Sets the modes of a window's context (made when missing), as a user switching modes would.
void setModes(HWND hWnd, DWORD conversion, DWORD sentence);
// ImmGetContext calls on the window not yet matched by an ImmReleaseContext.
int heldContexts(HWND hWnd);
// Every context back to modes 0 and nothing held (contexts stay valid).
void reset();

}  // namespace qev::win32::imm

#pragma GCC visibility pop
