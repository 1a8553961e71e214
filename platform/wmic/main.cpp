// wmic: answers "csproduct get UUID" the way the system tool prints it, for programs that ask the
// tool for the machine's hardware UUID. Nothing else of the tool is here.
//
// The UUID is the firmware's (/sys/class/dmi/id/product_uuid) when readable, else /etc/machine-id
// laid out as a UUID. Test switches: QEV_WMIC_OUTPUT names a file whose bytes are printed instead;
// QEV_WMIC_SILENT=1 prints nothing and never ends (until killed).
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string firstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

std::string machineUuid() {
  std::string uuid = firstLine("/sys/class/dmi/id/product_uuid");
  if (uuid.empty()) {
    const std::string id = firstLine("/etc/machine-id");
    if (id.size() != 32) return {};
    uuid = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20);
  }
  for (char& c : uuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return uuid;
}

void writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* silent = std::getenv("QEV_WMIC_SILENT"); silent && std::string(silent) == "1") {
    for (;;) ::pause();
  }
  if (const char* fixture = std::getenv("QEV_WMIC_OUTPUT"); fixture && *fixture) {
    std::ifstream in(fixture, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    writeAll(all.str());
    return in ? 0 : 1;
  }
  if (argc != 4 || lower(argv[1]) != "csproduct" || lower(argv[2]) != "get" || lower(argv[3]) != "uuid") {
    writeAll("Invalid query.\r\n");
    return 44210;
  }
  const std::string uuid = machineUuid();
  if (uuid.empty()) {
    writeAll("No Instance(s) Available.\r\n");
    return 0;
  }
  // The tool pads the column to its widest entry and ends lines with "\r\r\n".
  std::string header = "UUID";
  header.resize(uuid.size() + 2, ' ');
  writeAll(header + "\r\r\n" + uuid + "  \r\r\n\r\r\n");
  return 0;
}
