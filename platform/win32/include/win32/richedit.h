// Win32 stand-in: the RichEdit classes "RichEdit50W" and "RichEdit20W", registered when
// "Msftedit.dll" or "RICHED20.dll" is loaded (built-in modules). A plain-text, multi-line model
// with the messages an in-place text editor sends: event mask, text limit, text mode, background
// colour, one character format for all text, line count, and the EN_REQUESTRESIZE and EN_CHANGE
// notifications to the parent. The text is the window text; typing (WM_CHAR) appends, Enter adds
// a line ("\r"), Backspace removes the last character. No word wrap. The size a text asks for
// follows a fixed-advance measure of the character height h = twips / 15 pixels: lines of
// h + 4 pixels, characters of h / 2 pixels, 4 pixels of margin each way.
#pragma once

#include "win32/commctrl.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

#define MSFTEDIT_CLASS L"RichEdit50W"
#define RICHEDIT_CLASSW L"RichEdit20W"

#ifndef ES_AUTOVSCROLL
#define ES_AUTOVSCROLL 0x0040L
#endif

#define EM_GETLINECOUNT 0x00BA
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_REQUESTRESIZE (WM_USER + 65)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETTEXTMODE (WM_USER + 89)
#define EM_GETTEXTMODE (WM_USER + 90)

#define ENM_CHANGE 0x00000001
#define ENM_PROTECTED 0x00200000
#define ENM_REQUESTRESIZE 0x00040000

#define EN_CHANGE 0x0300
#define EN_REQUESTRESIZE 0x0701

#define TM_PLAINTEXT 1
#define TM_RICHTEXT 2

#define SCF_DEFAULT 0x0000
#define SCF_SELECTION 0x0001
#define SCF_ALL 0x0004

#define CFM_BOLD 0x00000001
#define CFM_ITALIC 0x00000002
#define CFM_COLOR 0x40000000
#define CFM_SIZE 0x80000000
#define CFE_BOLD 0x0001
#define CFE_ITALIC 0x0002
#define CFE_AUTOCOLOR 0x40000000

#ifndef LF_FACESIZE
#define LF_FACESIZE 32
#endif

typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

typedef struct _reqresize {
  NMHDR nmhdr;
  RECT rc;
} REQRESIZE;

typedef struct _charformat2w {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  WCHAR szFaceName[LF_FACESIZE];
  WORD wWeight;
  SHORT sSpacing;
  COLORREF crBackColor;
  DWORD lcid;
  DWORD dwReserved;
  SHORT sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bUnderlineColor;
} CHARFORMAT2W;

#pragma GCC visibility pop
