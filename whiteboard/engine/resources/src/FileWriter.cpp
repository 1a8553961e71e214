#include "quira/FileWriter.h"

#include "quira/QuiraCacheFiles.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

FileWriter& FileWriter::instance() {
  static FileWriter writer;
  return writer;
}

bool FileWriter::execute(WriteFileItem item) { return doWrite(item); }

void FileWriter::onDone(WriteFileItem&) {}

void FileWriter::onFailed(WriteFileItem& item, const std::string& reason) {
  if (item.onFailure) item.onFailure(reason);
}

bool FileWriter::doWrite(WriteFileItem& item) {
  if (!writeFileAtomically(item.path, item.data.data(), item.data.size())) {
    QUIRA_LOG(3, "FileWriter::doWrite open file failed " << item.path);
    complete();
    return false;
  }
  if (item.onSuccess) item.onSuccess(item.path);
  onWriteComplete(0);
  return true;
}

void FileWriter::onWriteComplete(int result) {
  if (result == 0) QUIRA_LOG(3, "FileWriter::onWriteComplete, success");
  complete();
}

}  // namespace quira
