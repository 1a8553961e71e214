// Reading the member controller's waiting-members answer (a JSON array of {"Id", "Name",
// "JoinTime"} objects, sent by the server).
#pragma once

#include <string>

namespace qev::members {

// The "Name" of the first element whose "Id" text equals idText; empty when none matches, or
// when the text is not a JSON array (elements or values of other types are skipped).
std::string FindWaitingName(const std::string& json, const std::string& idText);

}  // namespace qev::members
