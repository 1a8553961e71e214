// The Winsock side of the platform as the framework uses it.
#pragma once

#include <windows.h>
