// Library start and end: the log, the volume glue. Run once at load and unload (the shared
// library does it from its load hooks; programs linking the code directly call them).
#pragma once

namespace ukey {
void ProcessAttach();
void ProcessDetach();
}  // namespace ukey
