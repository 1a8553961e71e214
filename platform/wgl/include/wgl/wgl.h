// Our stand-in for the WGL part of the Windows GL interface: pixel formats, contexts, the ARB
// pixel-format and create-context entry points, the extension string and SwapBuffers. A window's
// device context (GetDC of the Win32 stand-in) is the token; a context made for it is a desktop
// EGL context, and drawing "to the window" goes to a framebuffer of the window's client size.
#pragma once

#include <cstdint>
#include <vector>

#include "windows.h"

struct HGLRC__;
typedef HGLRC__* HGLRC;

typedef struct tagPIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift;
  BYTE cAlphaBits, cAlphaShift;
  BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask, dwVisibleMask, dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR;

#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0

#define WGL_DRAW_TO_WINDOW_ARB 0x2001
#define WGL_ACCELERATION_ARB 0x2003
#define WGL_TRANSPARENT_ARB 0x200A
#define WGL_SUPPORT_OPENGL_ARB 0x2010
#define WGL_DOUBLE_BUFFER_ARB 0x2011
#define WGL_PIXEL_TYPE_ARB 0x2013
#define WGL_COLOR_BITS_ARB 0x2014
#define WGL_ALPHA_BITS_ARB 0x201B
#define WGL_DEPTH_BITS_ARB 0x2022
#define WGL_STENCIL_BITS_ARB 0x2023
#define WGL_FULL_ACCELERATION_ARB 0x2027
#define WGL_TYPE_RGBA_ARB 0x202B
#define WGL_SAMPLE_BUFFERS_ARB 0x2041
#define WGL_SAMPLES_ARB 0x2042
#define WGL_CONTEXT_MAJOR_VERSION_ARB 0x2091
#define WGL_CONTEXT_MINOR_VERSION_ARB 0x2092
#define WGL_CONTEXT_FLAGS_ARB 0x2094

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd);
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd);
HGLRC wglCreateContext(HDC hdc);
BOOL wglMakeCurrent(HDC hdc, HGLRC hglrc);
BOOL wglDeleteContext(HGLRC hglrc);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
BOOL SwapBuffers(HDC hdc);
const char* wglGetExtensionsStringARB(HDC hdc);
BOOL wglChoosePixelFormatARB(HDC hdc, const int* piAttribIList, const FLOAT* pfAttribFList, UINT nMaxFormats,
                             int* piFormats, UINT* nNumFormats);
HGLRC wglCreateContextAttribsARB(HDC hdc, HGLRC hShareContext, const int* attribList);

// Test switches and reads of the stand-in.
namespace wgl {
struct Options {
  bool noCreateContextArb = false;  // the extension string lacks WGL_ARB_create_context
  bool failAttribContext = false;   // wglCreateContextAttribsARB gives null
};
void setOptions(const Options& options);
Options options();
// The attribute list of the last wglChoosePixelFormatARB, up to its terminating 0.
std::vector<int> lastPixelFormatAttribs();
int contextsCreated();
int makeCurrentCalls();
// The window framebuffer of the current context for its window: RGBA rows, top row first.
bool readWindow(HWND hwnd, std::vector<std::uint8_t>& rgba, int& width, int& height);
}  // namespace wgl
