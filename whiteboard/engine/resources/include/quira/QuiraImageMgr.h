// The whiteboard's resource cache: decoded images by key, and page files (H5 packages, PDFs,
// media) named after the SHA-1 of their normalised address in the temp (cache) folder.
//
// A handle over a shared implementation; copies share the cache. Threading: every operation may
// come from any thread (the controller's and the engine's worker at once); one mutex guards the
// images, the lists and the paths. Images guard their own pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quira/QuiraNeighbours.h"

namespace quira {

class QuiraImageMgr {
public:
  // (zip file, destination folder), both UTF-8; the host's extraction.
  using UnzipCallback = std::function<bool(const std::string&, const std::string&)>;
  using DoneCallback = std::function<void(bool)>;

  QuiraImageMgr();

  // Cache folder; "/" is appended when missing. The system temp folder itself stands for a
  // private per-user folder under it.
  void setLocalTempPath(const char* path);
  // Logged only: lookups consult the cache folder, never an NFS folder.
  void setNfsPath(const char* path);
  // Also copies what the cache holds so far into it.
  void setRecordPath(const char* path);
  void setUnzipCallback(UnzipCallback callback);

  // Images are kept by key for the manager's life, across changes of the cache folder. One whose
  // pixels are paged out to a backing file that is gone since (its folder was removed) can no
  // longer be shown: it is never handed out again, findImage gives null for it, and adding its
  // key stores a fresh image with a backing file in the folder in use.
  IQuiraImagePtr addImageFromFile(const std::string& key, const std::string& path);
  IQuiraImagePtr addImageFromMem(const std::string& key, const std::uint8_t* bytes, int length);
  IQuiraImagePtr findImage(const std::string& key);
  IQuiraImagePtr getImageFromCache(const std::string& url);
  std::string getH5FromCache(const std::string& url);
  std::string getPdfFromCache(const std::string& url);
  std::string getMediaFromCache(const std::string& url);
  void saveFileToCache(const std::string& url, const std::uint8_t* bytes, int length, const std::string& ext);
  // Through the shared file writer; `done` runs on the writer's thread. No record copy.
  void saveFileToCacheAsync(const std::string& url, const std::uint8_t* bytes, int length, const std::string& ext,
                            DoneCallback done);

  // The host of converted documents followed by "/"; addresses under it that hold "convert/" are
  // named without their query.
  void setResourceDomainMarker(const std::string& marker);
  // The cache folder in use (with its trailing "/").
  std::string getLocalTempPath() const;

  class Impl;

private:
  std::shared_ptr<Impl> m_impl;
};

// The default resource-domain marker.
extern const char* const kDefaultResourceDomainMarker;
// The normalised address that names a resource, and its cache name (40 hex digits).
std::string normalizeResourceUrl(const std::string& url, const std::string& marker);
std::string resourceCacheName(const std::string& url, const std::string& marker);

}  // namespace quira
