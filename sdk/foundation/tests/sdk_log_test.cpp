#include "qevsdk/sdk_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qev/testsupport/test_folder.h"

using qev::testsupport::TestFolder;

namespace qev_test_ns {
struct Widget {
  static std::string Where() { return qevlog::QualifiedName(__PRETTY_FUNCTION__); }
  template <typename T>
  int Templated(T) {
    LOGI << "templated";
    return 0;
  }
};
}  // namespace qev_test_ns

namespace {

// Checks text against a shape where '9' stands for any digit and every other character for itself.
bool MatchesShape(const std::string& text, const std::string& shape) {
  if (text.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
      return false;
  }
  return true;
}

bool EndsWithText(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The function names of log lines are the same whichever compiler wrote the pretty function.
TEST(SdkLogTest, QualifiedNameOfEitherCompilersPrettyFunction) {
  const struct {
    const char* pretty;
    const char* name;
  } cases[] = {
      {"virtual void {anonymous}::A_Test::TestBody()", "{anonymous}::A_Test::TestBody"},
      {"virtual void (anonymous namespace)::A_Test::TestBody()", "{anonymous}::A_Test::TestBody"},
      {"int ns::(anonymous namespace)::f(int (*)(int))", "ns::{anonymous}::f"},
      {"std::vector<int> a::B<(anonymous namespace)::X>::get() const",
       "a::B<{anonymous}::X>::get"},
      {"const char* ns::Widget::Name()", "ns::Widget::Name"},
  };
  for (const auto& c : cases) EXPECT_EQ(qevlog::QualifiedName(c.pretty), c.name) << c.pretty;
}

TEST(SdkLogTest, PlogLayoutSeveritiesFileAndBackup) {
  TestFolder dir;
  std::vector<std::string> lines;
  qevlog::SetCapture([&](qevlog::Severity, const std::string& l) { lines.push_back(l); });
  ASSERT_EQ(qevlog::Init(dir.path() + "/log/qevsdk", "qevsdk", qevlog::info), 0);
  const std::string file = qevlog::CurrentFile();
  const std::string tail = "/log/qevsdk/qevsdk_99999999-999999.log";
  ASSERT_GE(file.size(), tail.size());
  EXPECT_TRUE(MatchesShape(file.substr(file.size() - tail.size()), tail)) << file;
  LOGI << "join meetingId=" << 42 << " name=" << std::wstring(L"\u4e2d");
  LOGD << "dropped at info";
  LOGE << "failed";
  qev_test_ns::Widget().Templated(1);
  qevlog::WriteStructured(qevlog::warning, __PRETTY_FUNCTION__, 7, " data:{ a:1 }");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(MatchesShape(lines[0], "9999-99-99 99:99:99.999 INFO  [")) << lines[0];
  EXPECT_NE(lines[0].find("TestBody@"), std::string::npos) << lines[0];
  EXPECT_TRUE(EndsWithText(lines[0], "] join meetingId=42 name=\xe4\xb8\xad")) << lines[0];
  EXPECT_NE(lines[1].find(" ERROR [") , std::string::npos);
  EXPECT_NE(lines[2].find("[qev_test_ns::Widget::Templated@"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("TestBody]line:7 data:{ a:1 }"), std::string::npos) << lines[3];
  EXPECT_EQ(qev_test_ns::Widget::Where(), "qev_test_ns::Widget::Where");

  ASSERT_EQ(qevlog::FlushAndBackup(), 0);
  std::string backup = file.substr(0, file.size() - 4) + "_backup.log";
  EXPECT_EQ(ReadAll(backup), ReadAll(file));
  EXPECT_NE(ReadAll(file).find("join meetingId=42"), std::string::npos);
  qevlog::Shutdown();
  qevlog::SetCapture(nullptr);
  EXPECT_EQ(qevlog::FlushAndBackup(), -1);
}

}  // namespace

namespace {

TEST(SdkLogTest, SdkFileUnderTheProgramFolder) {
  TestFolder dir;
  setenv("QEV_MODULE_DIR", dir.path().c_str(), 1);
  ASSERT_EQ(qevlog::StartSdkLog(), 0);
  EXPECT_EQ(qevlog::CurrentFile().rfind(dir.path() + "/log/qevsdk/qevsdk_", 0), 0u);
  LOGD << "debug is below the file's level";
  EXPECT_FALSE(qevlog::IsEnabled(qevlog::debug));
  qevlog::Shutdown();
  unsetenv("QEV_MODULE_DIR");
}

}  // namespace
