#include "qevsdk/file_downloader.h"

#include <curl/curl.h>
#include <curl/header.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <strings.h>
#include <unistd.h>

#include "qevsdk/sdk_log.h"

namespace fs = std::filesystem;

struct FileDownloader::State {
  std::string url;
  std::string target;
  std::string partial;
  std::shared_ptr<IFileDownloaderCallback> listener;
  int intervalMs = 0;
  std::string expectedSha;

  std::atomic<bool> stop{false};
  std::atomic<bool> cancel{false};
  std::atomic<bool> running{false};

  // Size of the whole file as the last answer announced it (0: not known). A later answer that
  // announces another size is for another file.
  std::atomic<uint64_t> knownTotal{0};
  std::atomic<uint64_t> maxBytes{FileDownloader::kDefaultMaxBytes};

  std::mutex proxyMu;
  std::string proxyType, proxyHost, proxyPort, proxyUser, proxyPassword;
};

namespace {

using Clock = std::chrono::steady_clock;

std::once_flag g_curlInit;

std::atomic<FileDownloader::ProgressClock> g_progressClock{nullptr};

// The clock the progress interval is measured on.
Clock::time_point ProgressNow() {
  const auto now = g_progressClock.load(std::memory_order_relaxed);
  return now ? now() : Clock::now();
}

struct Transfer {
  FileDownloader::State* st = nullptr;
  std::FILE* file = nullptr;
  CURL* curl = nullptr;
  uint64_t offset = 0;       // bytes already in the partial file when this request began
  bool checkedStatus = false;
  bool rangeMismatch = false;  // a partial answer that is not the rest of this file
  uint64_t total = 0;          // whole size this answer announced (0: not known)
  uint64_t maxBytes = 0;       // the bound on the whole file
  uint64_t written = 0;        // body bytes of this answer in the file
  bool tooLarge = false;       // the file would grow past maxBytes
  bool writeFailed = false;
  bool truncateFailed = false;
  Clock::time_point lastReport;
};

// Whether a 206 answer continues this partial file: its range starts at the partial's length
// and runs to the end of a whole whose size agrees with the body and with earlier answers.
bool PartialAnswerFits(Transfer& t) {
  curl_header* h = nullptr;
  if (curl_easy_header(t.curl, "Content-Range", 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return false;
  uint64_t first = 0, last = 0, total = 0;
  if (!ParseContentRange(h->value, first, last, total)) return false;
  if (first != t.offset || last < first) return false;
  if (total != 0 && last + 1 != total) return false;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0 && static_cast<uint64_t>(length) != last - first + 1) return false;
  const uint64_t known = t.st->knownTotal.load();
  if (total != 0 && known != 0 && total != known) return false;
  t.total = total ? total : last + 1;
  return true;
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (!t->checkedStatus) {
    t->checkedStatus = true;
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code == 206) {
      // A piece of some other place or file must not be joined to this one.
      if (!PartialAnswerFits(*t)) {
        t->rangeMismatch = true;
        return 0;
      }
    } else {
      // A server that ignores the range sends the whole body: start the file over.
      if (t->offset > 0) {
        if (std::fflush(t->file) != 0 || ::ftruncate(fileno(t->file), 0) != 0 ||
            std::fseek(t->file, 0, SEEK_SET) != 0) {
          t->truncateFailed = true;
          return 0;
        }
        t->offset = 0;
      }
      curl_off_t length = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      t->total = length >= 0 ? static_cast<uint64_t>(length) : 0;
    }
    t->st->knownTotal = t->total;
    if (t->total > t->maxBytes) {
      t->tooLarge = true;
      return 0;
    }
  }
  // A body of unknown size is bounded as it comes.
  if (bytes > t->maxBytes - std::min(t->maxBytes, t->offset + t->written)) {
    t->tooLarge = true;
    return 0;
  }
  t->written += bytes;
  if (std::fwrite(data, 1, bytes, t->file) != bytes) {
    t->writeFailed = true;
    return 0;  // aborts the transfer with a write error
  }
  return bytes;
}

int OnXfer(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->st->stop.load() || t->st->cancel.load()) return 1;
  if (t->st->intervalMs <= 0) return 0;
  const uint64_t total = dltotal > 0 ? t->offset + static_cast<uint64_t>(dltotal) : 0;
  const uint64_t now = t->offset + static_cast<uint64_t>(std::max<curl_off_t>(dlnow, 0));
  if (total == 0 || now == 0) return 0;
  const auto tick = ProgressNow();
  if (tick - t->lastReport < std::chrono::milliseconds(t->st->intervalMs)) return 0;
  t->lastReport = tick;
  t->st->listener->OnProgress(t->st->target, now, total);
  return 0;
}

enum class Outcome { kDone, kStopped, kCancelled, kError, kRangeMismatch, kTooLarge };

// One HTTP request into the already opened partial file. Returns kError with `error` set.
// `total` receives the whole size the answer announced (0: not known).
Outcome Fetch(FileDownloader::State& st, std::FILE* file, uint64_t offset, Clock::time_point start,
              FileDownloadError& error, long& httpCode, uint64_t& total) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    error = kFileDownloadNetworkError;
    return Outcome::kError;
  }
  Transfer t;
  t.st = &st;
  t.file = file;
  t.curl = curl;
  t.offset = offset;
  t.maxBytes = st.maxBytes.load();
  t.lastReport = start;

  curl_easy_setopt(curl, CURLOPT_URL, st.url.c_str());
  // Only web addresses: an address from a peer must not read local files or reach other schemes.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server ends the transfer instead of holding the thread for ever.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnXfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // A plain range rather than libcurl's resume, which fails on a server that answers 200; such an
  // answer is taken as the whole body instead (OnData).
  const std::string range = std::to_string(offset) + "-";
  if (offset > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  {
    std::lock_guard<std::mutex> lock(st.proxyMu);
    if (!st.proxyHost.empty()) {
      const std::string proxy = st.proxyHost + ":" + st.proxyPort;
      curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYTYPE,
                       st.proxyType == "socks5" ? CURLPROXY_SOCKS5_HOSTNAME : CURLPROXY_HTTP);
      if (!st.proxyUser.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, st.proxyUser.c_str());
      if (!st.proxyPassword.empty())
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, st.proxyPassword.c_str());
    }
  }
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
  curl_easy_cleanup(curl);
  total = t.total;

  if (rc == CURLE_OK) return Outcome::kDone;
  if (t.tooLarge) {
    LOGE << "body larger than " << t.maxBytes << " bytes path=" << st.partial << " announced=" << t.total;
    error = kFileDownloadNetworkError;
    return Outcome::kTooLarge;
  }
  if (t.rangeMismatch) {
    LOGW << "partial answer does not fit path=" << st.partial << " offset=" << offset;
    return Outcome::kRangeMismatch;
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    return st.cancel.load() ? Outcome::kCancelled : Outcome::kStopped;
  }
  if (t.writeFailed || t.truncateFailed) {
    LOGE << "write failed path=" << st.partial;
    error = kFileDownloadWriteError;
    return Outcome::kError;
  }
  LOGE << "transfer failed code=" << static_cast<int>(rc) << " http=" << httpCode
       << " text=" << curl_easy_strerror(rc);
  error = kFileDownloadNetworkError;
  return Outcome::kError;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void Run(const std::shared_ptr<FileDownloader::State>& sp, bool resume) {
  FileDownloader::State& st = *sp;
  // Every end report goes through here: the transfer counts as over before the listener hears
  // of it, so the listener may start it again at once.
  struct Ender {
    FileDownloader::State& st;
    void OnCompleted(const std::string& p) { st.running = false; st.listener->OnCompleted(p); }
    void OnStopped(const std::string& p) { st.running = false; st.listener->OnStopped(p); }
    void OnCancelled(const std::string& p) { st.running = false; st.listener->OnCancelled(p); }
    void OnError(const std::string& p, FileDownloadError e) {
      st.running = false;
      st.listener->OnError(p, e);
    }
  } cb{st};
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  if (st.stop.load()) return cb.OnStopped(st.target);
  if (st.cancel.load()) {
    RemoveQuietly(st.partial);
    return cb.OnCancelled(st.target);
  }
  std::error_code ec;
  if (resume && fs::exists(st.target, ec)) return cb.OnCompleted(st.target);
  if (!resume) st.knownTotal = 0;
  if (!resume && fs::exists(st.target, ec) && !fs::remove(st.target, ec)) {
    LOGE << "delete old file failed path=" << st.target;
    return cb.OnError(st.target, kFileDownloadRenameError);
  }

  const auto start = ProgressNow();
  Outcome outcome = Outcome::kError;
  FileDownloadError error = kFileDownloadNetworkError;
  uint64_t total = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::FILE* file = std::fopen(st.partial.c_str(), resume ? "ab" : "wb");
    if (!file) {
      LOGE << "open file failed path=" << st.partial;
      return cb.OnError(st.target, kFileDownloadOpenError);
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    const uint64_t offset = size > 0 ? static_cast<uint64_t>(size) : 0;
    long httpCode = 0;
    total = 0;
    outcome = Fetch(st, file, offset, start, error, httpCode, total);
    // Buffered bytes may only fail to reach the disk here.
    if (std::fclose(file) != 0 && outcome != Outcome::kCancelled) {
      LOGE << "write failed path=" << st.partial;
      outcome = Outcome::kError;
      error = kFileDownloadWriteError;
    }
    // A partial file as long as the whole (or longer) cannot be continued: start over once.
    if (outcome == Outcome::kError && error == kFileDownloadNetworkError && httpCode == 416 &&
        offset > 0 && attempt == 0) {
      resume = false;
      continue;
    }
    // A partial answer that does not continue the file: once more from byte zero, as for a
    // server that ignores the range.
    if (outcome == Outcome::kRangeMismatch) {
      st.knownTotal = 0;
      if (attempt == 0) {
        resume = false;
        continue;
      }
      outcome = Outcome::kError;
      error = kFileDownloadNetworkError;
    }
    break;
  }

  switch (outcome) {
    case Outcome::kStopped:
      return cb.OnStopped(st.target);
    case Outcome::kCancelled:
      RemoveQuietly(st.partial);
      return cb.OnCancelled(st.target);
    case Outcome::kTooLarge:
      // Nothing to continue: the rest would only be larger.
      RemoveQuietly(st.partial);
      return cb.OnError(st.target, kFileDownloadNetworkError);
    case Outcome::kError:
      // A torn write must never be continued or taken for a complete file.
      if (error == kFileDownloadWriteError) RemoveQuietly(st.partial);
      return cb.OnError(st.target, error);
    case Outcome::kDone:
    case Outcome::kRangeMismatch:
      break;
  }

  // Never a file of another size than the one announced: a short one may still be resumed.
  const uint64_t have = fs::file_size(st.partial, ec);
  if (ec || (total != 0 && have != total)) {
    LOGE << "size differs from the announced total path=" << st.partial << " size=" << have
         << " total=" << total;
    if (!ec && have > total) RemoveQuietly(st.partial);
    return cb.OnError(st.target, kFileDownloadNetworkError);
  }

  if (!st.expectedSha.empty()) {
    const std::string actual = FileSha256Hex(st.partial);
    if (actual != st.expectedSha) {
      LOGE << "sha256 mismatch path=" << st.target << " expected=" << st.expectedSha
           << " actual=" << actual;
      RemoveQuietly(st.partial);
      return cb.OnError(st.target, kFileDownloadHashMismatch);
    }
  }
  if (fs::exists(st.target, ec) && !fs::remove(st.target, ec)) {
    LOGE << "delete old file failed path=" << st.target;
    return cb.OnError(st.target, kFileDownloadRenameError);
  }
  fs::rename(st.partial, st.target, ec);
  if (ec) {
    LOGE << "rename failed path=" << st.partial << " error=" << ec.message();
    return cb.OnError(st.target, kFileDownloadRenameError);
  }
  cb.OnCompleted(st.target);
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "scheme://host:port" of an absolute address, lower case, default port filled in; empty otherwise.
std::string OriginOf(const std::string& url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return {};
  const std::string scheme = LowerAscii(url.substr(0, schemeEnd));
  const size_t hostStart = schemeEnd + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  std::string authority = url.substr(hostStart, hostEnd - hostStart);
  const auto at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  authority = LowerAscii(authority);
  const auto colon = authority.rfind(':');
  const bool hasPort = colon != std::string::npos && authority.find(']', colon) == std::string::npos;
  if (!hasPort) authority += scheme == "https" ? ":443" : scheme == "http" ? ":80" : ":";
  if (authority.empty() || authority[0] == ':') return {};
  return scheme + "://" + authority;
}

}  // namespace

bool SameOrigin(const std::string& a, const std::string& b) {
  const std::string oa = OriginOf(a);
  return !oa.empty() && oa == OriginOf(b);
}

bool ParseContentRange(const char* text, uint64_t& first, uint64_t& last, uint64_t& total) {
  std::string_view s = text ? text : "";
  auto blanks = [&s] {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  };
  auto number = [&s](uint64_t& out) {
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.front()))) return false;
    out = 0;
    while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.front()))) {
      const uint64_t digit = static_cast<uint64_t>(s.front() - '0');
      if (out > (UINT64_MAX - digit) / 10) return false;
      out = out * 10 + digit;
      s.remove_prefix(1);
    }
    return true;
  };
  auto expect = [&s](char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
  };
  blanks();
  if (s.size() < 6 || strncasecmp(s.data(), "bytes", 5) != 0 || (s[5] != ' ' && s[5] != '\t')) return false;
  s.remove_prefix(5);
  blanks();
  if (!number(first) || !expect('-') || !number(last) || !expect('/')) return false;
  if (expect('*')) {
    total = 0;
  } else if (!number(total) || total == 0) {
    return false;
  }
  blanks();
  return s.empty();
}

FileDownloader::FileDownloader(std::string url, std::string targetPath,
                               std::shared_ptr<IFileDownloaderCallback> listener,
                               int progressIntervalMs, std::string expectedSha256)
    : state_(std::make_shared<State>()) {
  state_->url = std::move(url);
  state_->target = std::move(targetPath);
  state_->partial = state_->target + kPartialSuffix;
  state_->listener = std::move(listener);
  state_->intervalMs = progressIntervalMs <= 0 ? 0 : std::max(progressIntervalMs, kMinProgressIntervalMs);
  state_->expectedSha = std::move(expectedSha256);
}

FileDownloader::~FileDownloader() {
  state_->stop = true;
  std::lock_guard<std::mutex> lock(threadMu_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the thread holds the state and ends after the listener call returns
  } else {
    thread_.join();
  }
}

void FileDownloader::Launch(bool resume) {
  std::lock_guard<std::mutex> lock(threadMu_);
  if (state_->running.load()) {
    LOGW << "download already running path=" << state_->target;
    return;
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
  state_->stop = false;
  state_->cancel = false;
  state_->running = true;
  auto st = state_;
  thread_ = std::thread([st, resume] { Run(st, resume); });
}

void FileDownloader::SetProgressClockForTesting(ProgressClock now) { g_progressClock = now; }

void FileDownloader::Start() { Launch(true); }

void FileDownloader::Restart() { Launch(false); }

void FileDownloader::Stop(bool wait) {
  state_->stop = true;
  if (!wait) return;
  std::lock_guard<std::mutex> lock(threadMu_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FileDownloader::Cancel(bool wait) {
  state_->cancel = true;
  if (!wait) return;
  std::lock_guard<std::mutex> lock(threadMu_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string FileDownloader::GetFilePath() const { return state_->target; }

void FileDownloader::SetProxyInfo(const std::string& type, const std::string& host,
                                  const std::string& port, const std::string& user,
                                  const std::string& password) {
  if (host.empty() || port.empty()) {
    LOGE << "param is invalid";
    return;
  }
  std::lock_guard<std::mutex> lock(state_->proxyMu);
  state_->proxyType = type;
  state_->proxyHost = host;
  state_->proxyPort = port;
  state_->proxyUser = user;
  state_->proxyPassword = password;
}

void FileDownloader::SetMaxBytes(uint64_t bytes) { state_->maxBytes = bytes ? bytes : kDefaultMaxBytes; }

void FileDownloader::ResetProxyInfo() {
  std::lock_guard<std::mutex> lock(state_->proxyMu);
  state_->proxyType.clear();
  state_->proxyHost.clear();
  state_->proxyPort.clear();
  state_->proxyUser.clear();
  state_->proxyPassword.clear();
}

bool FileDownloadListenerGroup::Add(std::shared_ptr<IFileDownloaderCallback> listener) {
  std::lock_guard<std::mutex> lock(mu_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return false;
  listeners_.push_back(std::move(listener));
  return true;
}

size_t FileDownloadListenerGroup::Remove(const std::shared_ptr<IFileDownloaderCallback>& listener) {
  std::lock_guard<std::mutex> lock(mu_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  return listeners_.size();
}

size_t FileDownloadListenerGroup::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return listeners_.size();
}

std::vector<std::shared_ptr<IFileDownloaderCallback>> FileDownloadListenerGroup::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return listeners_;
}

bool FileDownloadListenerGroup::Contains(const std::shared_ptr<IFileDownloaderCallback>& listener) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

// Each listener of the report's start that is still in the group when its turn comes: one that an
// earlier listener of this same report removed hears nothing of it.
template <typename F>
void FileDownloadListenerGroup::Each(F&& call) {
  for (auto& l : Snapshot())
    if (Contains(l)) call(*l);
}

void FileDownloadListenerGroup::OnProgress(const std::string& path, uint64_t downloaded,
                                           uint64_t total) {
  Each([&](IFileDownloaderCallback& l) { l.OnProgress(path, downloaded, total); });
}
void FileDownloadListenerGroup::OnCompleted(const std::string& path) {
  Each([&](IFileDownloaderCallback& l) { l.OnCompleted(path); });
}
void FileDownloadListenerGroup::OnStopped(const std::string& path) {
  Each([&](IFileDownloaderCallback& l) { l.OnStopped(path); });
}
void FileDownloadListenerGroup::OnCancelled(const std::string& path) {
  Each([&](IFileDownloaderCallback& l) { l.OnCancelled(path); });
}
void FileDownloadListenerGroup::OnError(const std::string& path, FileDownloadError error) {
  Each([&](IFileDownloaderCallback& l) { l.OnError(path, error); });
}

std::string FileSha256Hex(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<unsigned char> buf(1 << 16);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) EVP_DigestUpdate(ctx, buf.data(), n);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  if (readError) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string SanitizeDownloadSegment(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

std::string BuildDownloadUrl(const std::string& dlurl, const std::string& baseUrl,
                             const std::string& token) {
  std::string url = dlurl.rfind("http", 0) == 0 ? dlurl : baseUrl + dlurl;
  if (token.empty()) return url;
  if (!SameOrigin(url, baseUrl)) {
    LOGW << "token kept off a foreign host";
    return url;
  }
  return url + "&token=" + token;
}
