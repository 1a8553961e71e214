// Umbrella header of the Win32 stand-in: one #include line per area.
#pragma once

#include "win32/base.h"
#include "win32/clock.h"
#include "win32/timing.h"
#include "win32/kernel.h"
#include "win32/process.h"
#include "win32/text.h"
#include "win32/folders.h"
#include "win32/user.h"
#include "win32/gdi_min.h"
#include "win32/gdi.h"
#include "win32/sysinfo.h"
#include "win32/toolhelp.h"
#include "win32/fileinfo.h"
#include "win32/pdh.h"
#include "win32/mmtimer.h"
#include "win32/winsock.h"
