// Private window messages of the overlay's render window.
#pragma once

#include <windows.h>

// QUIRA_WB_MSG_RENDER (9105, paint request and message-window alpha) and
// QUIRA_WB_MSG_SELECT_MANAGER (9106, code and value for the selection manager) come with the
// window renders.
#include "quira/CQuiraWbGLRenderWin.h"

namespace quira {

constexpr UINT QUIRA_WB_MSG_POLYGON_CLOSED = 9107;   // the polygon loop closed its path (wParam: flag)
constexpr UINT QUIRA_WB_MSG_CANCEL_TRACKING = 9108;  // ends a capture loop
constexpr UINT QUIRA_WB_MSG_LABEL_SHOW = 9110;       // cursor label id: wParam high 32 bits, lParam low 32 bits
constexpr UINT QUIRA_WB_MSG_LABEL_UPDATE = 9111;
constexpr UINT QUIRA_WB_MSG_LABEL_CLOSE = 9112;

}  // namespace quira
