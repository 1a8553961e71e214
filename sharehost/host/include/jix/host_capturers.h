// The capturer kinds the capture host links, registered with the capture library's factory.
#pragma once

namespace jix {

// The GDI screen and window capturers, the desktop-duplication capturer (kind 1; the duplication
// probe answers isDxgiSupported) and the WGC capturer (kind 2) with its window capture.
void registerHostCapturers();

}  // namespace jix
