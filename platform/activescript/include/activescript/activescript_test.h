// Test API of the Active Scripting stand-in. Production code never includes this.
#pragma once

#include "activescript/activscp.h"

#pragma GCC visibility push(default)

namespace qev::activescript {

// false: the JScript class is not registered, CoCreateInstance answers REGDB_E_CLASSNOTREG.
void setEngineRegistered(bool registered);
// Engines alive.
int liveEngines();

}  // namespace qev::activescript

#pragma GCC visibility pop
