// The tool's answer to "csproduct get UUID" over the machine's own identity.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

namespace {

std::string run(const std::string& args) {
  const std::string cmd = std::string(QEV_BIN_DIR) + "/wmic " + args;
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 256> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

std::string firstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

}  // namespace

TEST(Wmic, PrintsTheMachineUuidInTheToolsLayout) {
  const std::string out = run("csproduct get UUID");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, std::regex("UUID {34}\r\r\n([0-9A-F-]{36})  \r\r\n\r\r\n"))) << out;
  std::string expect = firstLine("/sys/class/dmi/id/product_uuid");
  if (expect.empty()) {
    const std::string id = firstLine("/etc/machine-id");
    ASSERT_EQ(id.size(), 32u);
    expect = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
             id.substr(20);
  }
  for (char& c : expect) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(m[1].str(), expect);
  EXPECT_EQ(run("CSPRODUCT GET uuid"), out);
  EXPECT_EQ(run("os get caption").find("UUID"), std::string::npos);
}
