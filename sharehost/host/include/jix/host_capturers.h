// The capturer kinds the capture host links, registered with the capture library's factory.
#pragma once

namespace jix {

// The GDI screen and window capturers.
void registerHostCapturers();

}  // namespace jix
