// Imaging component and COM start-up of the Win32 stand-in.
#pragma once

#include "win32/wic.h"
