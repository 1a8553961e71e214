// Reading and writing the JSON texts of documents: the service's document objects, and the three
// kinds of values of the database "document". Every reader takes any bytes: a member of another
// type than expected reads as empty text or 0.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "qevdocuments/document_texts.h"

namespace qevdoc {

// false for text that is not one JSON value (nesting bounded).
bool ParseJson(const std::string& text, Json::Value& out);
// Compact text, members in key order, a line feed at the end.
std::string WriteCompact(const Json::Value& value);

std::string ReadText(const Json::Value& object, const char* key);
int64_t ReadInt64(const Json::Value& object, const char* key);
int32_t ReadInt32(const Json::Value& object, const char* key);

// null for a value that is not an object.
qevDocumentInfoPtr ReadRecord(const Json::Value& value);
// A new record from one service document object: state "not downloaded", no path.
qevDocumentInfoPtr RecordFromService(const Json::Value& object, const std::string& meetingKey);

}  // namespace qevdoc
