// Document library stand-in: the C functions the PDF page objects bind by name at run time, with the
// signatures callers of the real library use. Sizes are in points; a page's size follows its /Rotate.
// Rendering draws into the 32-bit bitmap selected in a memory DC of the Win32 stand-in.
#pragma once

#include "windows.h"

#pragma GCC visibility push(default)

extern "C" {

typedef void* FPDF_DOCUMENT;
typedef void* FPDF_PAGE;
typedef int FPDF_BOOL;
typedef const char* FPDF_STRING;

typedef struct _FS_SIZEF {
  float width;
  float height;
} FS_SIZEF;

typedef struct _FS_RECTF {
  float left;
  float top;
  float right;
  float bottom;
} FS_RECTF;

// Last-error codes.
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_PAGE 6

void FPDF_InitLibrary(void);
void FPDF_DestroyLibrary(void);
// UTF-8 path; null when the file is missing, not a PDF, or locked with another password.
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_STRING password);
void FPDF_CloseDocument(FPDF_DOCUMENT document);
FPDF_BOOL FPDF_GetFileVersion(FPDF_DOCUMENT doc, int* fileVersion);
unsigned long FPDF_GetLastError(void);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
float FPDF_GetPageWidthF(FPDF_PAGE page);
float FPDF_GetPageHeightF(FPDF_PAGE page);
FPDF_BOOL FPDF_GetPageBoundingBox(FPDF_PAGE page, FS_RECTF* rect);
FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size);
// The page scaled to size_x x size_y with its top-left at (start_x, start_y) of the DC's selected
// bitmap, clipped to it. Only rotate 0 is supported; flags are ignored.
void FPDF_RenderPage(HDC dc, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int flags);

}  // extern "C"

#pragma GCC visibility pop
