// The background image addresses the whiteboard tool bar hands to every member's engine.
//
// Threading: pure.
#pragma once

#include <string_view>

namespace qev::whiteboard {

// True for an "http" or "https" address with a host (letters, digits and the usual host
// characters, no blanks or control characters anywhere): what may be handed to every member's
// engine as a background image.
bool IsWebImageAddress(std::string_view text);

}  // namespace qev::whiteboard
