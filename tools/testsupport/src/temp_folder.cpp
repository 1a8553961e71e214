#include "qev/testsupport/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace qev::testsupport {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOwnerSuffix = ".qev-owner";
constexpr std::string_view kOwnerMagic = "qev-testsupport-owner 1";

// A process as the owner note names it: its pid, its start (clock ticks after boot, which tells
// a reused pid apart) and its pid name space (a pid means nothing in another one).
struct Owner {
  long pid = 0;
  unsigned long long start = 0;
  std::string pidSpace;
};

// The start field of /proc/<pid>/stat; 0 when the process is gone (or unreadable).
unsigned long long startOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 1));
  std::string field;
  // Fields after the name: state (3), ..., start time (22).
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

std::string pidSpace() {
  char buf[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

Owner self() { return Owner{static_cast<long>(::getpid()), startOf(::getpid()), pidSpace()}; }

// The folders that live objects of this process made, for the clean-up at exit, and the places
// they were made in, to look through for the folders of processes that are gone.
struct Registry {
  std::mutex mu;
  std::map<fs::path, pid_t> live;  // folder -> the process that made it (a forked child inherits the map)
  std::set<fs::path> bases;
  pid_t exitHandlerOf = 0;  // the process that registered the exit clean-up
};

Registry& registry() {
  static auto* r = new Registry;  // used by the exit clean-up, after static destructors
  return *r;
}

fs::path ownerNote(const fs::path& folder) { return fs::path(folder.string() + std::string(kOwnerSuffix)); }

void writeOwnerNote(const fs::path& folder) {
  const int fd = ::open(ownerNote(folder).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;  // the folder is still removed by its object and at exit
  const Owner me = self();
  const std::string text = std::string(kOwnerMagic) + "\n" + std::to_string(me.pid) + " " +
                           std::to_string(me.start) + " " + me.pidSpace + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

// Whether the note names a process of this pid name space that has ended.
bool ownerGone(const fs::path& note) {
  std::ifstream in(note);
  std::string magic;
  Owner o;
  if (!std::getline(in, magic) || magic != kOwnerMagic || !(in >> o.pid >> o.start >> o.pidSpace)) return false;
  if (o.pid <= 0 || o.start == 0 || o.pidSpace.empty() || o.pidSpace != pidSpace()) return false;
  if (o.pid == static_cast<long>(::getpid())) return false;
  if (::kill(static_cast<pid_t>(o.pid), 0) != 0 && errno == ESRCH) return true;
  const unsigned long long now = startOf(o.pid);
  return now != 0 && now != o.start;  // a new process under the old pid
}

bool ours(const fs::path& p, bool directory) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  return directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

void removeWithNote(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove(ownerNote(folder), ec);
}

// Removes the folders in `base` whose making process ended without removing them (killed, ended
// by _exit, a death test's child): only folders of this user, with their owner's note beside them.
void sweep(const fs::path& base) {
  DIR* d = ::opendir(base.c_str());
  if (d == nullptr) return;
  std::vector<fs::path> notes;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() > kOwnerSuffix.size() && name.substr(name.size() - kOwnerSuffix.size()) == kOwnerSuffix)
      notes.push_back(base / std::string(name));
  }
  ::closedir(d);
  for (const fs::path& note : notes) {
    if (!ours(note, false) || !ownerGone(note)) continue;
    const std::string n = note.string();
    const fs::path folder = n.substr(0, n.size() - kOwnerSuffix.size());
    std::error_code ec;
    if (ours(folder, true)) fs::remove_all(folder, ec);
    if (!fs::exists(fs::symlink_status(folder, ec))) fs::remove(note, ec);
  }
}

// At exit: the folders of objects that were never destroyed (kept on purpose for the whole run, or
// leaked), and those of processes that ended meanwhile (this process's death-test children).
void cleanUpAtExit() {
  Registry& r = registry();
  std::vector<fs::path> mine;
  std::set<fs::path> bases;
  {
    std::lock_guard lock(r.mu);
    for (auto it = r.live.begin(); it != r.live.end();) {
      if (it->second == ::getpid()) {  // a forked child leaves its parent's folders alone
        mine.push_back(it->first);
        it = r.live.erase(it);
      } else {
        ++it;
      }
    }
    bases = r.bases;
  }
  for (const fs::path& p : mine) removeWithNote(p);
  for (const fs::path& b : bases) sweep(b);
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) : creator_(::getpid()) {
  const char* base = std::getenv("TMPDIR");
  const fs::path where = base && *base ? base : "/tmp";
  std::string pattern = (where / (prefix + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  sweep(where);
  // A test that asked for a folder never goes on without one: GoogleTest reports the exception as
  // the failure of the test (or its fixture), with the place and the reason.
  if (!mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = buf.data();
  writeOwnerNote(path_);
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.live.emplace(path_, creator_);
  r.bases.insert(where);
  if (r.exitHandlerOf != ::getpid()) {
    r.exitHandlerOf = ::getpid();
    std::atexit(cleanUpAtExit);
    std::at_quick_exit(cleanUpAtExit);
  }
}

TempFolder::~TempFolder() {
  if (tmpdirSet_) {
    if (previousTmpdir_) {
      setenv("TMPDIR", previousTmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // A forked child that ends through its exit handlers leaves its parent's folder alone.
  if (::getpid() != creator_) return;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.live.erase(path_);
  }
  removeWithNote(path_);
}

void TempFolder::useAsTmpdir() {
  if (!tmpdirSet_) {
    if (const char* old = std::getenv("TMPDIR")) previousTmpdir_ = old;
    tmpdirSet_ = true;
  }
  setenv("TMPDIR", path_.c_str(), 1);
}

}  // namespace qev::testsupport
