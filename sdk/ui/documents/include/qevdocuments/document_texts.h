// The texts of documents as strings: the service's document objects and the database values.
// Every reader takes any bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qevdocuments/document_info.h"

namespace qevdoc {

// An array of service document objects, each a new record under meetingKey; false when the text
// is not an array.
bool ReadServiceDocumentList(const std::string& text, const std::string& meetingKey,
                             std::vector<qevDocumentInfoPtr>& out);
// A stored record; null when the text is no object.
qevDocumentInfoPtr ReadStoredRecord(const std::string& text);

// The database value of a record.
std::string WriteRecord(const qevDocumentInfo& info);

// An id list: an empty one is written as null; a value that is not an array reads as empty.
std::string WriteIdList(const std::vector<std::string>& ids);
std::vector<std::string> ReadIdList(const std::string& text);

// Window titles by process name; false when nothing usable is stored.
std::string WriteWndNames(const std::map<std::string, std::string>& names);
bool ReadWndNames(const std::string& text, std::map<std::string, std::string>& out);

}  // namespace qevdoc
