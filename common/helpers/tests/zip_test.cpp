#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "helpers/text.h"
#include "test_folder.h"

namespace {

// Builds an archive with the given entries in order (a name ending in '/' is a folder entry).
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (auto& [name, data] : entries) {
    zip_fileinfo zi{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    if (!data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    }
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

TEST(ZipArchiveTest, ExtractionCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    bool ok;
    std::vector<std::pair<std::string, std::string>> files;  // expected afterwards
  };
  const std::string big(10000, 'x');  // several 4,096-byte pieces
  const std::vector<Case> cases = {
      {"folder entry first", {{"skin/", ""}, {"skin/a.xml", "<a/>"}, {"b.bin", big}}, true,
       {{"skin/a.xml", "<a/>"}, {"b.bin", big}}},
      {"folder entry missing", {{"skin/a.xml", "<a/>"}}, false, {}},
      {"empty archive", {}, true, {}},
      {"parent escape refused", {{"../x", "evil"}}, false, {}},
      {"nested escape refused", {{"skin/", ""}, {"skin/../../x", "evil"}}, false, {}},
      {"absolute refused", {{"/tmp/qev_sdkf_abs", "evil"}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder dir;
    MakeZip(dir.file("a.zip"), c.entries);
    std::filesystem::create_directories(dir.file("out/inner"));
    EXPECT_EQ(ExtractZipArchive(dir.file("a.zip"), dir.file("out/inner")), c.ok);
    for (auto& [name, data] : c.files) EXPECT_EQ(dir.read("out/inner/" + name), data) << name;
    EXPECT_FALSE(dir.exists("out/x"));
    EXPECT_FALSE(dir.exists("x"));
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/qev_sdkf_abs"));
  EXPECT_FALSE(ExtractZipArchive("/nonexistent.zip", "/tmp"));
}

}  // namespace
