// Writes byte buffers to files in the background, one at a time, on the request worker's thread.
// A file is written under a fresh name and renamed into place only when the whole write and the
// close succeeded; otherwise nothing is left and `onFailure` receives "Execute failed".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quira/RequestHandler.h"

namespace quira {

struct WriteFileItem {
  std::string path;  // UTF-8
  std::vector<std::uint8_t> data;
  std::function<void(const std::string&)> onSuccess;  // given `path`
  std::function<void(const std::string&)> onFailure;  // given the reason
};

class FileWriter : public RequestHandler<WriteFileItem> {
public:
  // The process-wide writer, made on first use; stopped at exit.
  static FileWriter& instance();
  ~FileWriter() override { stop(); }

protected:
  bool execute(WriteFileItem item) override;
  void onDone(WriteFileItem& item) override;
  void onFailed(WriteFileItem& item, const std::string& reason) override;

private:
  bool doWrite(WriteFileItem& item);
  void onWriteComplete(int result);
};

}  // namespace quira
