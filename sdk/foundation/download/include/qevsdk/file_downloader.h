// Downloads one HTTP(S) address into one file on a thread of its own.
//
// The transfer writes "<target>.qe.downloading", optionally checks its SHA-256 and then replaces the
// target with it. Start resumes a partial file with an HTTP range request (and starts over when the
// server ignores the range or answers with a range that does not continue the file); Restart
// always starts from zero. A file whose size differs from the size the server announced is never
// completed, nor one larger than the downloader's bound (SetMaxBytes).
//
// Threading: distinct objects safe, shared objects safe (every public method may be called from
// any thread). Listener calls arrive on the download thread, never inside Start/Restart/Stop.
// The last reference may be dropped on any thread: from another thread it stops the transfer and
// waits for it; from the download thread itself (inside a listener call) the thread finishes on
// its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Codes of IFileDownloaderCallback::OnError.
enum FileDownloadError : int {
  // The transfer could not be set up or failed (network or HTTP error); the partial file stays.
  // Also a body larger than the downloader's bound (SetMaxBytes); that partial file is deleted.
  kFileDownloadNetworkError = 1,
  // The partial file could not be opened.
  kFileDownloadOpenError = 2,
  // The partial file could not be written; it is deleted.
  kFileDownloadWriteError = 3,
  // The SHA-256 of the file did not match; the partial file is deleted.
  kFileDownloadHashMismatch = 4,
  // The old target could not be deleted or the partial file could not be renamed.
  kFileDownloadRenameError = 5,
};

class IFileDownloaderCallback {
 public:
  virtual ~IFileDownloaderCallback() = default;
  // Counts include a resumed part; sent only when both are non-zero, at most once per interval.
  virtual void OnProgress(const std::string& path, uint64_t downloaded, uint64_t total) = 0;
  virtual void OnCompleted(const std::string& path) = 0;
  // The stop flag ended the transfer (also before it began); the partial file stays.
  virtual void OnStopped(const std::string& path) = 0;
  // The cancel flag ended the transfer; the partial file is deleted.
  virtual void OnCancelled(const std::string& path) = 0;
  virtual void OnError(const std::string& path, FileDownloadError error) = 0;
};

class FileDownloader {
 public:
  static constexpr const char* kPartialSuffix = ".qe.downloading";
  static constexpr int kMinProgressIntervalMs = 50;
  // The largest file taken unless SetMaxBytes says otherwise.
  static constexpr uint64_t kDefaultMaxBytes = uint64_t{4} << 30;

  // progressIntervalMs: 1..50 becomes 50; 0 or less switches progress reports off.
  // expectedSha256: lower-case hex; empty skips the check.
  FileDownloader(std::string url, std::string targetPath,
                 std::shared_ptr<IFileDownloaderCallback> listener, int progressIntervalMs,
                 std::string expectedSha256);
  ~FileDownloader();
  FileDownloader(const FileDownloader&) = delete;
  FileDownloader& operator=(const FileDownloader&) = delete;

  // Resume mode: an existing target completes at once; otherwise the partial file is continued.
  // Nothing while a transfer runs.
  void Start();
  // From zero: an existing target is deleted and the partial file rewritten.
  void Restart();
  // The transfer aborts at its next progress check and reports OnStopped.
  void Stop(bool wait);
  // The transfer aborts, deletes the partial file and reports OnCancelled.
  void Cancel(bool wait);
  std::string GetFilePath() const;
  // type "http" or "socks5" (host names resolved by the proxy); user/password used when not empty.
  // An empty host or port logs "param is invalid" and keeps the previous setting.
  void SetProxyInfo(const std::string& type, const std::string& host, const std::string& port,
                    const std::string& user, const std::string& password);
  void ResetProxyInfo();
  // The largest whole file taken (0: kDefaultMaxBytes); for the next transfer that starts. A larger
  // announced size fails before its body is written, a body of unknown size as soon as it grows
  // past the bound.
  void SetMaxBytes(uint64_t bytes);

  // Tests: the clock the progress interval is measured on (nullptr: the steady clock). It is
  // read on the download thread, last just before each OnProgress.
  using ProgressClock = std::chrono::steady_clock::time_point (*)();
  static void SetProgressClockForTesting(ProgressClock now);

  struct State;  // shared with the download thread

 private:
  void Launch(bool resume);

  std::shared_ptr<State> state_;
  std::mutex threadMu_;
  std::thread thread_;
};

// Hands every report of one transfer to several listeners, in the order they joined. A listener
// that leaves hears nothing more (not even the rest of the report during which it was removed); the transfer itself is the owner's to stop (Remove returns how
// many listeners are left so the owner can stop it when none is).
// Threading: distinct objects safe, shared objects safe.
class FileDownloadListenerGroup final : public IFileDownloaderCallback {
 public:
  // false when the listener is already in the group.
  bool Add(std::shared_ptr<IFileDownloaderCallback> listener);
  // Listeners left after removing this one.
  size_t Remove(const std::shared_ptr<IFileDownloaderCallback>& listener);
  size_t Count() const;

  void OnProgress(const std::string& path, uint64_t downloaded, uint64_t total) override;
  void OnCompleted(const std::string& path) override;
  void OnStopped(const std::string& path) override;
  void OnCancelled(const std::string& path) override;
  void OnError(const std::string& path, FileDownloadError error) override;

 private:
  std::vector<std::shared_ptr<IFileDownloaderCallback>> Snapshot() const;
  bool Contains(const std::shared_ptr<IFileDownloaderCallback>& listener) const;
  template <typename F>
  void Each(F&& call);
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<IFileDownloaderCallback>> listeners_;
};

// Reads a Content-Range value "bytes first-last/total" (a total of "*" gives 0); false for any
// other text, a zero total or a number beyond 64 bits.
bool ParseContentRange(const char* text, uint64_t& first, uint64_t& last, uint64_t& total);

// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
std::string FileSha256Hex(const std::string& path);

// One path segment made from outside text (a document name, id or meeting key) that cannot leave
// its folder: separators, NUL and control characters become '_', and "", "." and ".." become "_".
std::string SanitizeDownloadSegment(const std::string& text);

// Whether two absolute addresses go to the same scheme, host and port (default ports filled in);
// false when either is not an absolute address.
bool SameOrigin(const std::string& a, const std::string& b);

// The address of a download: a relative address gets baseUrl in front; "&token=<token>" is added
// only when the token is not empty and the address goes to the same scheme, host and port as
// baseUrl, so the login token never reaches another server.
std::string BuildDownloadUrl(const std::string& dlurl, const std::string& baseUrl,
                             const std::string& token);
