#include "wtl/atlapp.h"

// The program's module object: its table of per-thread message loops.
WTL::CAppModule _Module;
