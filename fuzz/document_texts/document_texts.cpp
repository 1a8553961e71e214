// Texts the meeting documents read: the service's document lists and the values of the database
// "document" (records, id lists, window titles). What is stored must read back as the same record
// (texts that are not UTF-8 are stored with replacement characters, so the stored value is
// compared, and fields that are not texts directly).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qevdocuments/document_texts.h"

namespace {
void CheckStored(const qevDocumentInfo& r) {
  const std::string stored = qevdoc::WriteRecord(r);
  auto back = qevdoc::ReadStoredRecord(stored);
  if (!back || qevdoc::WriteRecord(*back) != stored) std::abort();
  if (back->size != r.size || back->type != r.type || back->state != r.state) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<qevDocumentInfoPtr> list;
  qevdoc::ReadServiceDocumentList(text, "1", list);
  for (const auto& r : list) CheckStored(*r);
  if (auto r = qevdoc::ReadStoredRecord(text)) CheckStored(*r);
  const std::string ids = qevdoc::WriteIdList(qevdoc::ReadIdList(text));
  if (qevdoc::WriteIdList(qevdoc::ReadIdList(ids)) != ids) std::abort();
  // Process names that differ only in bytes that are not UTF-8 become one when stored: compare
  // from the first stored form on.
  std::map<std::string, std::string> names;
  if (qevdoc::ReadWndNames(text, names) && qevdoc::ReadWndNames(qevdoc::WriteWndNames(names), names)) {
    const std::string stored = qevdoc::WriteWndNames(names);
    std::map<std::string, std::string> again;
    if (!qevdoc::ReadWndNames(stored, again) || qevdoc::WriteWndNames(again) != stored) std::abort();
  }
  return 0;
}
