// The capturer kinds the capture host links, registered with the capture library's factory.
#pragma once

namespace jix {

// The GDI screen and window capturers and the desktop-duplication capturer (kind 1); the
// duplication probe answers isDxgiSupported.
void registerHostCapturers();

}  // namespace jix
