// Load and unload hooks of the shared library.
#include "ukey_main.h"

__attribute__((constructor)) static void PlovkSkfUkeyLoad() { ukey::ProcessAttach(); }
__attribute__((destructor)) static void PlovkSkfUkeyUnload() { ukey::ProcessDetach(); }
