#include "quira/QuiraImageMgr.h"

#include <stb/stb_image_resize.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "quira/FileWriter.h"
#include "quira/QuiraCacheFiles.h"
#include "quira/QuiraImageCodec.h"
#include "quira/QuiraImageImpl.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUtils.h"

namespace quira {

const char* const kDefaultResourceDomainMarker = "docs.qev.cloud/";

std::string normalizeResourceUrl(const std::string& url, const std::string& marker) {
  const std::size_t m = marker.empty() ? std::string::npos : url.find(marker);
  const std::size_t c = url.find("convert/");
  if (m == std::string::npos || c == std::string::npos) return url;
  const std::size_t q = url.find('?');
  const std::size_t end = (q != std::string::npos && q > c) ? q : url.size();
  return url.substr(0, m + marker.size()) + url.substr(c, end - c);
}

std::string resourceCacheName(const std::string& url, const std::string& marker) {
  return sha1Hex(normalizeResourceUrl(url, marker));
}

namespace {

bool readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

void copyFile(const std::string& src, const std::string& dst) {
  std::FILE* in = std::fopen(src.c_str(), "rb");
  if (!in) return;
  std::vector<std::uint8_t> bytes;
  bool ok = std::fseek(in, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(in) : -1;
  ok = ok && size >= 0 && std::fseek(in, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
  }
  std::fclose(in);
  if (ok) writeFileAtomically(dst, bytes.data(), bytes.size());
}

std::string withSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

class QuiraImageMgr::Impl : public std::enable_shared_from_this<QuiraImageMgr::Impl> {
public:
  Impl() {
    m_tempPath = privateTempFolder();
    m_hasTempPath = !m_tempPath.empty();
    m_images[""] = std::make_shared<QuiraImageImpl>();
    QUIRA_LOG(3, "QuiraImageMgr::Impl::Impl(), this = " << this);
  }
  ~Impl() { clear(); }

  void setLocalTempPath(const char* path) {
    if (!path) return;
    std::string p = path;
    if (!p.empty() && isSystemTemp(p)) {
      // Everyone can write to the shared temp folder; our files go to a private one under it.
      p = privateTempFolder();
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_tempPath = withSlash(p);
      m_hasTempPath = true;
    }
    QUIRA_LOG(3, "QuiraImageMgr::Impl::setLocalTempPath " << path << ", this = " << this);
  }

  // Only logged: every lookup consults the cache folder, none the NFS folder.
  void setNfsPath(const char* path) {
    if (!path) return;
    QUIRA_LOG(3, "QuiraImageMgr::Impl::setNfsPath " << path << ", this = " << this);
  }

  void setRecordPath(const char* path) {
    if (!path) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_recordPath = path;
    }
    copyCacheToRecordPath();
    QUIRA_LOG(3, "QuiraImageMgr::Impl::setRecordPath " << path << ", this = " << this);
  }

  void setUnzipCallback(UnzipCallback callback) {
    std::lock_guard<std::mutex> lock(m_unzipMutex);
    m_unzipCallback = std::move(callback);
  }

  void setMarker(const std::string& marker) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_marker = marker;
  }

  std::string tempPath() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tempPath;
  }

  IQuiraImagePtr addImageFromFile(const std::string& key, const std::string& path) {
    int w = 0, h = 0, c = 0;
    ImageDecodeStatus status;
    std::uint8_t* pixels = loadImageFromFile(path, &w, &h, &c, &status);
    if (!pixels) {
      QUIRA_LOG(1, "QuiraImageManager::addImageFromFile invalid image data with file "
                       << path << ", " << describeImageDecodeStatus(status) << ", this = " << this);
      return nullptr;
    }
    return addImageData(key, pixels, w, h, c);
  }

  IQuiraImagePtr addImageFromMem(const std::string& key, const std::uint8_t* bytes, int length) {
    int w = 0, h = 0, c = 0;
    ImageDecodeStatus status;
    std::uint8_t* pixels = LoadImageFromMemoryRotated(bytes, length, &w, &h, &c, &status);
    if (!pixels) {
      QUIRA_LOG(1, "QuiraImageManager::addImageFromMem invalid image data with url "
                       << urlForLog(key) << ", " << describeImageDecodeStatus(status) << ", this = " << this);
      return nullptr;
    }
    return addImageData(key, pixels, w, h, c);
  }

  IQuiraImagePtr findImage(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return storedImage(key);
  }

  IQuiraImagePtr getImageFromCache(const std::string& url) {
    std::string path;
    if (!lookup("getImageFromCache:", url, [&](const std::string& name) { return checkImageTempPath(name, path); })) {
      return nullptr;
    }
    return addImageFromFile(url, path);
  }

  std::string getH5FromCache(const std::string& url) {
    std::string path;
    return lookup("getH5FromCache:", url, [&](const std::string& name) { return checkH5TempPath(name, path); })
               ? path
               : std::string();
  }

  std::string getPdfFromCache(const std::string& url) {
    std::string path;
    return lookup("getPdfFromCache:", url, [&](const std::string& name) { return checkPdfTempPath(name, path); })
               ? path
               : std::string();
  }

  std::string getMediaFromCache(const std::string& url) {
    std::string path;
    return lookup("getMediaFromCache:", url,
                  [&](const std::string& name) { return checkMediaTempPath(name, path); })
               ? path
               : std::string();
  }

  void saveFileToCache(const std::string& url, const std::uint8_t* bytes, int length, const std::string& ext) {
    std::string file, folder, record, recordFolder;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const std::string name = resourceCacheName(url, m_marker);
      file = m_tempPath + name + ext;
      folder = m_tempPath + name + "/";
      if (!m_recordPath.empty()) {
        record = m_recordPath + name + ext;
        recordFolder = m_recordPath + name + "/";
      }
    }
    const std::size_t size = (bytes && length > 0) ? static_cast<std::size_t>(length) : 0;
    const bool written = write(file, bytes, size);
    if (!record.empty() && ext != ".zip") write(record, bytes, size);
    // A file that was not written whole is not unpacked.
    if (!written) return;
    std::lock_guard<std::mutex> lock(m_unzipMutex);
    if (m_unzipCallback && ext == ".zip") {
      m_unzipCallback(file, folder);
      if (!recordFolder.empty()) m_unzipCallback(file, recordFolder);
    }
  }

  void saveFileToCacheAsync(const std::string& url, const std::uint8_t* bytes, int length, const std::string& ext,
                            DoneCallback done) {
    std::string file, folder;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const std::string name = resourceCacheName(url, m_marker);
      file = m_tempPath + name + ext;
      folder = m_tempPath + name + "/";
    }
    WriteFileItem item;
    item.path = file;
    if (bytes && length > 0) item.data.assign(bytes, bytes + length);
    std::weak_ptr<Impl> weak = weak_from_this();
    const bool zip = ext == ".zip";
    item.onSuccess = [weak, folder, zip, done](const std::string& path) {
      if (auto self = weak.lock()) {
        std::lock_guard<std::mutex> lock(self->m_unzipMutex);
        if (self->m_unzipCallback && zip) self->m_unzipCallback(path, folder);
      }
      if (done) done(true);
    };
    item.onFailure = [done](const std::string&) {
      if (done) done(false);
    };
    FileWriter::instance().push(std::move(item), 30000, 1);
  }

private:
  static bool isSystemTemp(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return !ec && withSlash(p.string()) == systemTempFolder();
  }

  template <typename Check>
  bool lookup(const char* what, const std::string& url, Check check) {
    std::string normalised, name;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      normalised = normalizeResourceUrl(url, m_marker);
    }
    name = sha1Hex(normalised);
    QUIRA_LOG(5, what << urlForLog(normalised) << "," << name << ", this = " << this);
    return check(name);
  }

  // The checks: false at once when the folder is not set; else the candidates in turn.
  bool probe(bool has, const std::vector<std::string>& candidates, std::string& out) {
    if (!has) return false;
    for (const std::string& c : candidates) {
      out = c;
      if (readable(c)) return true;
    }
    return false;
  }

  bool checkH5TempPath(const std::string& name, std::string& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool ok = probe(m_hasTempPath, {m_tempPath + name + "/index.html"}, out);
    if (m_hasTempPath) {
      QUIRA_LOG(5, "QuiraImageMgr::Impl::checkH5TempPath path " << out << ", this = " << this);
      if (!ok) QUIRA_LOG(5, "QuiraImageMgr::Impl::checkH5TempPath fail, this = " << this);
    }
    if (ok) m_h5Folders.push_back(m_tempPath + name);
    return ok;
  }
  bool checkPdfTempPath(const std::string& name, std::string& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool ok = probe(m_hasTempPath, {m_tempPath + name + ".pdf"}, out);
    if (m_hasTempPath) {
      QUIRA_LOG(5, "QuiraImageMgr::Impl::checkPdfTempPath path " << out << ", this = " << this);
      if (!ok) QUIRA_LOG(5, "QuiraImageMgr::Impl::checkPdfTempPath fail, this = " << this);
    }
    if (ok) m_pdfBases.push_back(m_tempPath + name);
    return ok;
  }
  bool checkImageTempPath(const std::string& name, std::string& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return probe(m_hasTempPath, {m_tempPath + name + ".jpg", m_tempPath + name + ".png"}, out);
  }
  bool checkMediaTempPath(const std::string& name, std::string& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return probe(m_hasTempPath, {m_tempPath + name + ".mp4", m_tempPath + name + ".mp3"}, out);
  }

  IQuiraImagePtr addImageData(const std::string& key, std::uint8_t* pixels, int width, int height, int channels) {
    if (width > m_maxWidth || height > m_maxHeight) {
      int w = 0, h = 0;
      if (static_cast<long long>(width) * m_maxHeight > static_cast<long long>(height) * m_maxWidth) {
        w = m_maxWidth;
        h = static_cast<int>(static_cast<long long>(height) * m_maxWidth / width);
      } else {
        h = m_maxHeight;
        w = static_cast<int>(static_cast<long long>(width) * m_maxHeight / height);
      }
      w = w > 0 ? w : 1;
      h = h > 0 ? h : 1;
      auto* scaled = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w) * h * 4));
      if (!scaled || !stbir_resize_uint8(pixels, width, height, width * 4, scaled, w, h, w * 4, 4)) {
        std::free(scaled);
        freeImageData(&pixels);
        return nullptr;
      }
      freeImageData(&pixels);
      pixels = scaled;
      width = w;
      height = h;
    }

    // Creation and insertion under the lock: a second image under the same key would share (and
    // at its end delete) the first one's backing file.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (IQuiraImagePtr stored = storedImage(key)) {
      freeImageData(&pixels);
      return stored;
    }
    auto image = std::make_shared<QuiraImageImpl>(channels);
    std::uint8_t** slot = image->lockData(this);
    *slot = pixels;
    *image->getImageInfo() = QuiraImageInfo{4, width, height, width * 4};
    image->getFilePath() = m_hasTempPath ? m_tempPath + "/" + resourceCacheName(key, m_marker) +
                                               (channels == 4 ? ".png" : ".jpg")
                                         : std::string();
    saveImageToRecordPath(pixels, width, height, channels, image->getFilePath());
    image->unlockData(this);
    m_images[key] = image;
    return image;
  }

  // With m_mutex held. The image kept under key, or null. The manager outlives the cache folders
  // it is given (a transcoder's jobs each have one, and an earlier job's folder may be removed
  // while the process goes on): an image whose pixels went to a backing file that is gone since
  // can no longer be shown, so it is let go, and its picture is looked up in the folder in use or
  // fetched again.
  IQuiraImagePtr storedImage(const std::string& key) {
    auto it = m_images.find(key);
    if (it == m_images.end()) return nullptr;
    if (!it->second->lost()) return it->second;
    QUIRA_LOG(2, "QuiraImageMgr::Impl::storedImage backing file gone " << it->second->getFilePath()
                     << ", this = " << this);
    // A fresh image under the same key may write the same path (the folder made again).
    it->second->disownFile();
    m_images.erase(it);
    return nullptr;
  }

  // With m_mutex held.
  void saveImageToRecordPath(const std::uint8_t* pixels, int width, int height, int channels,
                             const std::string& path) {
    if (m_recordPath.empty()) return;
    const std::string dst = toRecordPath(path);
    if (!writeImage(dst, width, height, 4, pixels, width * 4, channels == 4 ? kImagePng : kImageJpeg, false)) {
      QUIRA_LOG(1, "QuiraImageMgr::Impl::saveImageToRecordPath err " << dst << ", this = " << this);
    }
  }

  bool write(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
    if (writeFileAtomically(path, bytes, length)) return true;
    QUIRA_LOG(1, "QuiraImageMgr::Impl::write open file failed " << path << ", this = " << this);
    return false;
  }

  // With m_mutex held.
  std::string toRecordPath(const std::string& p) const {
    const std::size_t cut = p.find_last_of("/\\");
    return m_recordPath + (cut == std::string::npos ? p : p.substr(cut));
  }

  void copyCacheToRecordPath() {
    std::vector<std::pair<std::string, std::string>> unpack, copies;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const std::string& f : m_h5Folders) {
        const std::string dst = toRecordPath(f);
        if (!readable(dst + "/index.html")) unpack.emplace_back(f + ".zip", dst);
      }
      for (const std::string& b : m_pdfBases) {
        const std::string src = b + ".pdf";
        const std::string dst = toRecordPath(src);
        if (!readable(dst)) copies.emplace_back(src, dst);
      }
      for (const auto& [key, image] : m_images) {
        const std::string& p = image->getFilePath();
        if (p.empty()) continue;
        const std::string dst = toRecordPath(p);
        if (!readable(dst)) copies.emplace_back(p, dst);
      }
    }
    for (const auto& [zip, dst] : unpack) {
      std::lock_guard<std::mutex> lock(m_unzipMutex);
      if (m_unzipCallback) m_unzipCallback(zip, dst);
    }
    for (const auto& [src, dst] : copies) copyFile(src, dst);
  }

  void clear() {
    std::map<std::string, std::shared_ptr<QuiraImageImpl>> images;
    std::list<std::string> h5, pdf;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      images.swap(m_images);
      h5.swap(m_h5Folders);
      pdf.swap(m_pdfBases);
    }
    images.clear();
    for (const std::string& f : h5) {
      if (!isTempPath(f)) continue;
      removeFolder(f.c_str());
      std::remove((f + ".zip").c_str());
    }
    for (const std::string& b : pdf) {
      if (isTempPath(b)) std::remove((b + ".pdf").c_str());
    }
    QUIRA_LOG(3, "QuiraImageMgr::Impl::clear() end, this = " << this);
  }

  std::map<std::string, std::shared_ptr<QuiraImageImpl>> m_images;
  std::list<std::string> m_h5Folders;
  std::list<std::string> m_pdfBases;
  const int m_maxWidth = 2048;
  const int m_maxHeight = 2048;
  bool m_hasTempPath = false;
  std::string m_tempPath;
  std::string m_recordPath;
  std::string m_marker = kDefaultResourceDomainMarker;
  std::mutex m_mutex;  // images, lists, paths and marker
  UnzipCallback m_unzipCallback;
  std::mutex m_unzipMutex;  // the unzip callback, and calls into it
};

QuiraImageMgr::QuiraImageMgr() : m_impl(std::make_shared<Impl>()) {}
void QuiraImageMgr::setLocalTempPath(const char* path) { m_impl->setLocalTempPath(path); }
void QuiraImageMgr::setNfsPath(const char* path) { m_impl->setNfsPath(path); }
void QuiraImageMgr::setRecordPath(const char* path) { m_impl->setRecordPath(path); }
void QuiraImageMgr::setUnzipCallback(UnzipCallback callback) { m_impl->setUnzipCallback(std::move(callback)); }
void QuiraImageMgr::setResourceDomainMarker(const std::string& marker) { m_impl->setMarker(marker); }
std::string QuiraImageMgr::getLocalTempPath() const { return m_impl->tempPath(); }
IQuiraImagePtr QuiraImageMgr::addImageFromFile(const std::string& key, const std::string& path) {
  return m_impl->addImageFromFile(key, path);
}
IQuiraImagePtr QuiraImageMgr::addImageFromMem(const std::string& key, const std::uint8_t* bytes, int length) {
  return m_impl->addImageFromMem(key, bytes, length);
}
IQuiraImagePtr QuiraImageMgr::findImage(const std::string& key) { return m_impl->findImage(key); }
IQuiraImagePtr QuiraImageMgr::getImageFromCache(const std::string& url) { return m_impl->getImageFromCache(url); }
std::string QuiraImageMgr::getH5FromCache(const std::string& url) { return m_impl->getH5FromCache(url); }
std::string QuiraImageMgr::getPdfFromCache(const std::string& url) { return m_impl->getPdfFromCache(url); }
std::string QuiraImageMgr::getMediaFromCache(const std::string& url) { return m_impl->getMediaFromCache(url); }
void QuiraImageMgr::saveFileToCache(const std::string& url, const std::uint8_t* bytes, int length,
                                    const std::string& ext) {
  m_impl->saveFileToCache(url, bytes, length, ext);
}
void QuiraImageMgr::saveFileToCacheAsync(const std::string& url, const std::uint8_t* bytes, int length,
                                         const std::string& ext, DoneCallback done) {
  m_impl->saveFileToCacheAsync(url, bytes, length, ext, std::move(done));
}

}  // namespace quira
