// The drive catalogue and the volume devices behind drive letters.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "key_emulator.h"
#include "ukeydev.h"

namespace ukeydev {
namespace {

constexpr uint32_t kErrorFileNotFound = 2;

std::mutex g_wrapperMutex;
DeviceWrapper g_wrapper;

uint32_t TypeFromText(const std::string& t) {
  if (t == "removable") return kDriveRemovable;
  if (t == "fixed") return kDriveFixed;
  if (t == "remote") return kDriveRemote;
  if (t == "cdrom") return kDriveCdrom;
  if (t == "ramdisk") return kDriveRamdisk;
  return kDriveUnknown;
}

}  // namespace

std::vector<DriveEntry> ListDrives() {
  std::vector<DriveEntry> out;
  const char* env = std::getenv("QEV_UKEY_DRIVES");
  if (!env) return out;
  std::string all(env);
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(pos, end - pos);
    pos = end + 1;
    if (item.size() < 2 || item[1] != ':' || !std::isalpha(static_cast<unsigned char>(item[0]))) continue;
    DriveEntry e;
    e.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    std::string rest = item.substr(2);
    size_t eq = rest.find('=');
    e.type = TypeFromText(rest.substr(0, eq));
    if (eq != std::string::npos) e.image = rest.substr(eq + 1);
    out.push_back(e);
  }
  return out;
}

uint32_t GetLogicalDriveStringsA(uint32_t bufferLength, char* buffer) {
  std::vector<DriveEntry> drives = ListDrives();
  uint32_t need = static_cast<uint32_t>(drives.size() * 4);
  if (need + 1 > bufferLength || !buffer) return need + 1;
  char* p = buffer;
  for (const DriveEntry& d : drives) {
    *p++ = d.letter;
    *p++ = ':';
    *p++ = '\\';
    *p++ = '\0';
  }
  *p = '\0';
  return need;
}

uint32_t GetDriveTypeA(const char* rootPath) {
  if (!rootPath || !rootPath[0]) return kDriveNoRootDir;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
  for (const DriveEntry& d : ListDrives()) {
    if (d.letter == letter) return d.type;
  }
  return kDriveNoRootDir;
}

uint32_t OpenVolume(char letter, std::unique_ptr<VolumeDevice>* out) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const DriveEntry& d : ListDrives()) {
    if (d.letter != letter) continue;
    std::unique_ptr<VolumeDevice> dev = d.image.empty() ? OpenPlainDrive() : OpenEmulatedKey(d.image);
    std::lock_guard<std::mutex> lock(g_wrapperMutex);
    if (g_wrapper) dev = g_wrapper(letter, std::move(dev));
    *out = std::move(dev);
    return 0;
  }
  return kErrorFileNotFound;
}

void SetDeviceWrapperForTest(DeviceWrapper wrapper) {
  std::lock_guard<std::mutex> lock(g_wrapperMutex);
  g_wrapper = std::move(wrapper);
}

}  // namespace ukeydev
