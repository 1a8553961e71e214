#include "quira/QuiraImageMgr.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "TestImages.h"
#include "quira/QuiraCacheFiles.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira::test {
namespace {

using namespace std::chrono_literals;

const std::string kMarker = "docs.example.test/";

class ImageMgrTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(cache);
    mgr = std::make_unique<QuiraImageMgr>();
    mgr->setResourceDomainMarker(kMarker);
    mgr->setLocalTempPath(cache.c_str());
    mgr->setUnzipCallback([this](const std::string& zip, const std::string& dest) {
      unzipCalls.push_back(zip + " -> " + dest);
      return unzipSafely(zip, dest);
    });
  }
  std::string name(const std::string& url) { return resourceCacheName(url, kMarker); }
  fs::path cached(const std::string& url, const std::string& ext) { return cache / (name(url) + ext); }

  Scratch scratch;
  fs::path cache = scratch.sys() / "cache";
  std::unique_ptr<QuiraImageMgr> mgr;
  std::vector<std::string> unzipCalls;
};

TEST(ResourceNames, NormalisedAddressTable) {
  struct Row {
    const char* url;
    const char* normalised;
  };
  const Row rows[] = {
      {"https://docs.example.test/a/convert/p1.png?sig=1", "https://docs.example.test/convert/p1.png"},
      {"https://docs.example.test/b/convert/p1.png?sig=2", "https://docs.example.test/convert/p1.png"},
      {"https://docs.example.test/convert/p1.png", "https://docs.example.test/convert/p1.png"},
      // A "?" before "convert/" does not cut the end.
      {"https://docs.example.test/x?y/convert/p.png", "https://docs.example.test/convert/p.png"},
      {"https://other.test/convert/p1.png?sig=1", "https://other.test/convert/p1.png?sig=1"},
      {"https://docs.example.test/raw/p1.png?sig=1", "https://docs.example.test/raw/p1.png?sig=1"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(normalizeResourceUrl(r.url, kMarker), r.normalised) << r.url;
  }
  EXPECT_EQ(resourceCacheName(rows[0].url, kMarker), resourceCacheName(rows[1].url, kMarker));
  EXPECT_EQ(resourceCacheName(rows[4].url, kMarker), sha1Hex(rows[4].url));
  EXPECT_EQ(resourceCacheName("", kMarker).size(), 40u);
}

TEST_F(ImageMgrTest, AddedImagesAreFittedPagedOutAndKeptByKey) {
  struct Row {
    int w, h, keptW, keptH;
  };
  const Row rows[] = {{4096, 1024, 2048, 512}, {1000, 3000, 682, 2048}, {2048, 2048, 2048, 2048}, {30, 20, 30, 20}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
    const Bytes png = encodePng(r.w, r.h, 3, Bytes(static_cast<std::size_t>(r.w) * r.h * 3, 0x40));
    const std::string key = "k" + std::to_string(r.w);
    IQuiraImagePtr image = mgr->addImageFromMem(key, png.data(), static_cast<int>(png.size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getImageInfo()->width, r.keptW);
    EXPECT_EQ(image->getImageInfo()->height, r.keptH);
    EXPECT_EQ(image->getImageInfo()->stride, r.keptW * 4);
    // Paged out to a JPEG (the file had no alpha) named after the key.
    EXPECT_EQ(image->getFilePath(), cache.string() + "//" + name(key) + ".jpg");
    EXPECT_TRUE(fs::exists(image->getFilePath()));
    EXPECT_EQ(mgr->findImage(key), image);
  }
  const Bytes other = encodePng(5, 5, 4, Bytes(100, 0x10));
  EXPECT_EQ(mgr->addImageFromMem("k30", other.data(), static_cast<int>(other.size())), mgr->findImage("k30"));
  EXPECT_EQ(mgr->findImage("k30")->getImageInfo()->width, 30) << "the stored image stays";
  IQuiraImagePtr empty = mgr->findImage("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->getImageInfo()->width, 0);
  EXPECT_FALSE(mgr->findImage("nope"));
  const Bytes junk = {1, 2, 3};
  EXPECT_FALSE(mgr->addImageFromMem("junk", junk.data(), 3));
  EXPECT_FALSE(mgr->addImageFromFile("junk", (scratch.root() / "none.png").string()));
}

// The engine's log lines while it lives.
class LogLines : public IQuiraLogSink {
public:
  LogLines() { setSink(this); }
  ~LogLines() override { setSink(nullptr); }
  void onLog(int, int, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
  }
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A picture that is not added says why; its address is logged without the query and fragment,
// where signed addresses carry their secrets.
TEST_F(ImageMgrTest, APictureNotAddedIsLoggedWithItsReason) {
  LogLines log;
  const Bytes huge = gifClaiming(20000, 20000);
  const Bytes junk = {1, 2, 3};
  EXPECT_FALSE(mgr->addImageFromMem("https://h/p.gif?token=secret#part", huge.data(), static_cast<int>(huge.size())));
  EXPECT_FALSE(mgr->addImageFromMem("https://h/j.png#secret", junk.data(), static_cast<int>(junk.size())));
  const fs::path file = scratch.root() / "huge.gif";
  writeBytes(file, huge);
  EXPECT_FALSE(mgr->addImageFromFile("f", file.string()));
  EXPECT_TRUE(log.has("QuiraImageManager::addImageFromMem invalid image data with url https://h/p.gif, too large: "
                      "20000 x 20000 pixels, above 67108864, this = "));
  EXPECT_TRUE(log.has("QuiraImageManager::addImageFromMem invalid image data with url https://h/j.png, unreadable, this = "));
  EXPECT_TRUE(log.has("QuiraImageManager::addImageFromFile invalid image data with file " + file.string() +
                      ", too large: 20000 x 20000 pixels, above 67108864, this = "));
  EXPECT_FALSE(log.has("secret"));
}

// The manager outlives the cache folders it is given (each transcoding job has its own). A picture
// kept from an earlier folder is handed out while it can be shown; once its pixels are paged out
// to a file that has gone, it is not: the picture is found in the folder in use, or added anew
// with a fresh file there.
TEST_F(ImageMgrTest, AnImageWhoseBackingFileWentIsNotHandedOut) {
  const Bytes png = encodePng(6, 4, 4, Bytes(96, 0xC0));
  const int size = static_cast<int>(png.size());
  auto shown = [](const IQuiraImagePtr& image) {
    int drawer = 0;
    const bool has = image && *image->lockData(&drawer) != nullptr;
    if (image) image->unlockData(&drawer);
    return has;
  };
  const fs::path earlier = cache / "earlier", now = cache / "now";
  fs::create_directories(earlier);
  fs::create_directories(now);
  mgr->setLocalTempPath(earlier.c_str());
  IQuiraImagePtr fetched = mgr->addImageFromMem("fetched", png.data(), size);
  IQuiraImagePtr onDisk = mgr->addImageFromMem("on-disk", png.data(), size);
  IQuiraImagePtr held = mgr->addImageFromMem("held", png.data(), size);
  ASSERT_TRUE(fetched && onDisk && held);
  int drawer = 0;
  ASSERT_NE(*held->lockData(&drawer), nullptr);
  mgr->setLocalTempPath(now.c_str());
  EXPECT_EQ(mgr->findImage("fetched"), fetched) << "its file is still there";

  fs::remove_all(earlier);
  EXPECT_FALSE(mgr->findImage("fetched"));
  EXPECT_EQ(mgr->findImage("held"), held) << "a drawer still has its pixels";
  held->unlockData(&drawer);

  IQuiraImagePtr again = mgr->addImageFromMem("fetched", png.data(), size);
  ASSERT_TRUE(again);
  EXPECT_NE(again, fetched);
  EXPECT_EQ(again->getFilePath(), now.string() + "//" + name("fetched") + ".png");
  EXPECT_EQ(decodeFile(again->getFilePath()).w, 6);
  EXPECT_TRUE(shown(again));
  EXPECT_EQ(mgr->findImage("fetched"), again);

  writeBytes(now / (name("on-disk") + ".png"), png);
  IQuiraImagePtr found = mgr->getImageFromCache("on-disk");
  EXPECT_NE(found, onDisk);
  EXPECT_TRUE(shown(found));

  // The folder removed and made again: the fresh image writes the path that the lost one had, and
  // letting the lost one go leaves that file.
  fs::remove_all(now);
  fs::create_directories(now);
  IQuiraImagePtr third = mgr->addImageFromMem("fetched", png.data(), size);
  ASSERT_TRUE(third);
  EXPECT_NE(third, again);
  EXPECT_EQ(third->getFilePath(), again->getFilePath());
  again.reset();
  EXPECT_TRUE(fs::exists(third->getFilePath()));
  EXPECT_TRUE(shown(third));
}

TEST_F(ImageMgrTest, LookupsFindEachKindInTheCache) {
  const std::string url = "https://docs.example.test/d/convert/r1?sig=9";
  EXPECT_FALSE(mgr->getImageFromCache(url));
  EXPECT_EQ(mgr->getH5FromCache(url), "");
  EXPECT_EQ(mgr->getPdfFromCache(url), "");
  EXPECT_EQ(mgr->getMediaFromCache(url), "");

  writeBytes(cached(url, ".png"), encodePng(6, 4, 4, Bytes(96, 0xC0)));
  fs::create_directories(cached(url, ""));
  writeBytes(cached(url, "") / "index.html", {'<', 'p', '>'});
  writeBytes(cached(url, ".pdf"), {'%', 'P'});
  writeBytes(cached(url, ".mp3"), {1});

  IQuiraImagePtr image = mgr->getImageFromCache(url);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getImageInfo()->width, 6);
  EXPECT_EQ(mgr->findImage(url), image);
  EXPECT_EQ(mgr->getImageFromCache(url), image) << "a known key keeps its image";
  EXPECT_EQ(mgr->getH5FromCache(url), (cached(url, "") / "index.html").string());
  EXPECT_EQ(mgr->getPdfFromCache(url), cached(url, ".pdf").string());
  EXPECT_EQ(mgr->getMediaFromCache(url), cached(url, ".mp3").string());
  writeBytes(cached(url, ".mp4"), {2});
  EXPECT_EQ(mgr->getMediaFromCache(url), cached(url, ".mp4").string());
}

// The lookups' lines name the address without its query, where a signed link keeps its secret.
TEST_F(ImageMgrTest, LookupLinesLeaveOutTheQuery) {
  const int level = getLevel();
  setLevel(5);
  LogLines log;
  const std::string bare = "https://other.test/r1.png";
  const std::string url = bare + "?X-Amz-Signature=5ecret#f";
  EXPECT_FALSE(mgr->getImageFromCache(url));
  EXPECT_EQ(mgr->getH5FromCache(url), "");
  EXPECT_EQ(mgr->getPdfFromCache(url), "");
  EXPECT_EQ(mgr->getMediaFromCache(url), "");
  setLevel(level);
  for (const char* what : {"getImageFromCache:", "getH5FromCache:", "getPdfFromCache:", "getMediaFromCache:"}) {
    EXPECT_TRUE(log.has(what + bare + "," + name(url) + ", this = ")) << what;
  }
  EXPECT_FALSE(log.has("5ecret"));
}

TEST_F(ImageMgrTest, SavedFilesUnzipAndCopyToTheRecordFolder) {
  const fs::path record = scratch.kept() / "record/";
  fs::create_directories(record);
  mgr->setRecordPath(record.string().c_str());
  const fs::path zip = scratch.root() / "pkg.zip";
  makeZip(zip, {{"index.html", "<h1>"}, {"js/app.js", "1;"}});
  const Bytes zipBytes = readBytes(zip);
  const std::string h5 = "https://docs.example.test/x/convert/h5";
  mgr->saveFileToCache(h5, zipBytes.data(), static_cast<int>(zipBytes.size()), ".zip");
  EXPECT_EQ(readBytes(cached(h5, ".zip")), zipBytes);
  EXPECT_EQ(mgr->getH5FromCache(h5), (cached(h5, "") / "index.html").string());
  EXPECT_TRUE(fs::exists(record / name(h5) / "js" / "app.js")) << "unpacked into the record folder too";
  EXPECT_FALSE(fs::exists(record / (name(h5) + ".zip")));

  const std::string pdf = "https://docs.example.test/x/convert/doc";
  const Bytes pdfBytes = {'%', 'P', 'D', 'F'};
  mgr->saveFileToCache(pdf, pdfBytes.data(), 4, ".pdf");
  EXPECT_EQ(readBytes(record / (name(pdf) + ".pdf")), pdfBytes);

  // Upper-case ".ZIP" is an ordinary file: copied, not unpacked.
  unzipCalls.clear();
  mgr->saveFileToCache("upper", zipBytes.data(), static_cast<int>(zipBytes.size()), ".ZIP");
  EXPECT_TRUE(unzipCalls.empty());
  EXPECT_TRUE(fs::exists(record / (name("upper") + ".ZIP")));

  // A write that fails is not unpacked.
  QuiraImageMgr broken;
  broken.setLocalTempPath((scratch.root() / "no/such/folder").c_str());
  bool called = false;
  broken.setUnzipCallback([&](const std::string&, const std::string&) { return called = true; });
  broken.saveFileToCache(h5, zipBytes.data(), static_cast<int>(zipBytes.size()), ".zip");
  EXPECT_FALSE(called);
}

TEST_F(ImageMgrTest, ARecordFolderSetLaterReceivesWhatTheCacheHolds) {
  const fs::path zip = scratch.root() / "pkg.zip";
  makeZip(zip, {{"index.html", "<h1>"}});
  const Bytes zipBytes = readBytes(zip);
  mgr->saveFileToCache("h5", zipBytes.data(), static_cast<int>(zipBytes.size()), ".zip");
  mgr->saveFileToCache("pdf", zipBytes.data(), 4, ".pdf");
  ASSERT_NE(mgr->getH5FromCache("h5"), "");
  ASSERT_NE(mgr->getPdfFromCache("pdf"), "");
  const Bytes png = encodePng(4, 4, 4, Bytes(64, 0x80));
  ASSERT_TRUE(mgr->addImageFromMem("img", png.data(), static_cast<int>(png.size())));
  const fs::path record = scratch.kept() / "rec";
  fs::create_directories(record);
  mgr->setRecordPath(record.c_str());  // no trailing "/": the copied tails bring their own
  EXPECT_TRUE(fs::exists(record.string() + "/" + name("h5") + "/index.html"));
  EXPECT_EQ(readBytes(record.string() + "/" + name("pdf") + ".pdf"), Bytes(zipBytes.begin(), zipBytes.begin() + 4));
  EXPECT_EQ(decodeFile(record.string() + "/" + name("img") + ".png").w, 4);
}

TEST_F(ImageMgrTest, ZipEntriesCannotLeaveTheirFolder) {
  const fs::path zip = scratch.root() / "evil.zip";
  makeZip(zip, {{"index.html", "ok"}, {"../x", "escaped"}, {"a/../../y", "escaped"}, {"/abs", "escaped"},
                {"link@link", "/etc/passwd"}});
  const Bytes bytes = readBytes(zip);
  mgr->saveFileToCache("evil", bytes.data(), static_cast<int>(bytes.size()), ".zip");
  EXPECT_TRUE(fs::exists(cached("evil", "") / "index.html"));
  EXPECT_FALSE(fs::exists(cache / "x"));
  EXPECT_FALSE(fs::exists(cache.parent_path() / "y"));
  EXPECT_FALSE(fs::exists(cached("evil", "") / "link"));
  EXPECT_FALSE(fs::exists("/abs"));
  EXPECT_EQ(std::distance(fs::directory_iterator(cached("evil", "")), fs::directory_iterator()), 1);
}

TEST_F(ImageMgrTest, AsyncSaveReportsDoneAndUnzipsOnTheWriterThread) {
  const fs::path zip = scratch.root() / "pkg.zip";
  makeZip(zip, {{"index.html", "<h1>"}});
  const Bytes bytes = readBytes(zip);
  std::promise<bool> done;
  mgr->saveFileToCacheAsync("async", bytes.data(), static_cast<int>(bytes.size()), ".zip",
                            [&](bool ok) { done.set_value(ok); });
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(f.get());
  EXPECT_EQ(mgr->getH5FromCache("async"), (cached("async", "") / "index.html").string());

  // A device that fills up: done(false), no partial file, nothing unpacked.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Bytes big(256 * 1024, 3);
  std::promise<bool> failed;
  unzipCalls.clear();
  mgr->saveFileToCacheAsync("full", big.data(), static_cast<int>(big.size()), ".zip",
                            [&](bool ok) { failed.set_value(ok); });
  auto g = failed.get_future();
  const bool ready = g.wait_for(20s) == std::future_status::ready;
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(ready);
  EXPECT_FALSE(g.get());
  EXPECT_FALSE(fs::exists(cached("full", ".zip")));
  EXPECT_TRUE(unzipCalls.empty());
  for (const auto& e : fs::directory_iterator(cache)) {
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST_F(ImageMgrTest, DestructionClearsTempResourcesButKeepsAnOutputCache) {
  const fs::path zip = scratch.root() / "pkg.zip";
  makeZip(zip, {{"index.html", "<h1>"}});
  const Bytes zipBytes = readBytes(zip);
  const Bytes png = encodePng(4, 4, 4, Bytes(64, 0x80));

  // The kept manager's folder holds "/quira" in its path but lies outside the temp folder.
  const fs::path out = scratch.kept() / "cache";
  fs::create_directories(out);
  {
    QuiraImageMgr kept;
    kept.setLocalTempPath(out.c_str());
    kept.setUnzipCallback(&unzipSafely);
    kept.saveFileToCache("h5", zipBytes.data(), static_cast<int>(zipBytes.size()), ".zip");
    kept.saveFileToCache("pdf", png.data(), 4, ".pdf");
    ASSERT_NE(kept.getH5FromCache("h5"), "");
    ASSERT_NE(kept.getPdfFromCache("pdf"), "");
    ASSERT_TRUE(kept.addImageFromMem("img", png.data(), static_cast<int>(png.size())));
  }
  EXPECT_TRUE(fs::exists(out / (name("h5") + ".zip")));
  EXPECT_TRUE(fs::exists(out / name("h5") / "index.html"));
  EXPECT_TRUE(fs::exists(out / (name("pdf") + ".pdf")));
  EXPECT_TRUE(fs::exists(out / (name("img") + ".png")));

  mgr->saveFileToCache("h5", zipBytes.data(), static_cast<int>(zipBytes.size()), ".zip");
  mgr->saveFileToCache("pdf", png.data(), 4, ".pdf");
  ASSERT_NE(mgr->getH5FromCache("h5"), "");
  ASSERT_NE(mgr->getPdfFromCache("pdf"), "");
  ASSERT_TRUE(mgr->addImageFromMem("img", png.data(), static_cast<int>(png.size())));
  mgr.reset();
  EXPECT_FALSE(fs::exists(cached("h5", ".zip")));
  EXPECT_FALSE(fs::exists(cached("h5", "")));
  EXPECT_FALSE(fs::exists(cached("pdf", ".pdf")));
  EXPECT_FALSE(fs::exists(cached("img", ".png")));
}

TEST_F(ImageMgrTest, SystemTempFolderStandsForAPrivateFolder) {
  QuiraImageMgr fresh;
  const std::string own = fresh.getLocalTempPath();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.rfind(systemTempFolder(), 0), 0u) << own;
  EXPECT_NE(own, systemTempFolder());
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  QuiraImageMgr told;
  told.setLocalTempPath(scratch.sys().c_str());
  EXPECT_EQ(told.getLocalTempPath(), own);
  told.setLocalTempPath(nullptr);
  EXPECT_EQ(told.getLocalTempPath(), own);
  told.setLocalTempPath(cache.c_str());
  EXPECT_EQ(told.getLocalTempPath(), cache.string() + "/") << "a trailing slash is added";
  told.setLocalTempPath("");
  EXPECT_EQ(told.getLocalTempPath(), "");

  // A folder of that name that others can reach is not used.
  fs::remove_all(own);
  ASSERT_EQ(::mkdir(own.c_str(), 0777), 0);
  ::chmod(own.c_str(), 0777);
  QuiraImageMgr wary;
  EXPECT_NE(wary.getLocalTempPath(), own);
  EXPECT_EQ(wary.getLocalTempPath().rfind(systemTempFolder(), 0), 0u);

  // A planted link under a cache name is replaced, not followed.
  const fs::path victim = scratch.kept() / "victim.txt";
  writeBytes(victim, {'v'});
  const fs::path link = cached("https://x.test/a.pdf", ".pdf");
  fs::create_symlink(victim, link);
  const Bytes pdf = {'%', 'P'};
  mgr->saveFileToCache("https://x.test/a.pdf", pdf.data(), 2, ".pdf");
  EXPECT_EQ(readBytes(victim), (Bytes{'v'}));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(readBytes(link), pdf);
}

TEST_F(ImageMgrTest, TwoThreadsAddAndLookUpAtOnce) {
  const Bytes png = encodePng(8, 8, 4, Bytes(256, 0x33));
  auto work = [&](int offset) {
    for (int i = 0; i < 40; ++i) {
      const std::string key = "k" + std::to_string((i + offset) % 40);
      mgr->addImageFromMem(key, png.data(), static_cast<int>(png.size()));
      mgr->findImage(key);
      mgr->getMediaFromCache(key);
    }
  };
  std::thread a(work, 0), b(work, 20);
  a.join();
  b.join();
  for (int i = 0; i < 40; ++i) {
    IQuiraImagePtr image = mgr->findImage("k" + std::to_string(i));
    ASSERT_TRUE(image) << i;
    EXPECT_TRUE(fs::exists(image->getFilePath())) << "one image per key owns its backing file";
  }
}

}  // namespace
}  // namespace quira::test
