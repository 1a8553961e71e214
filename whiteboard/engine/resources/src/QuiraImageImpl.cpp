#include "quira/QuiraImageImpl.h"

#include <cstdio>

#include "quira/QuiraCacheFiles.h"
#include "quira/QuiraImageCodec.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {
bool readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}
}  // namespace

QuiraImageImpl::QuiraImageImpl(int channels) : m_channels(channels) {
  m_info.format = 4;
}

QuiraImageImpl::~QuiraImageImpl() {
  freeImageData(&m_pixels);
  if (m_ownsFile && !m_filePath.empty() && isTempPath(m_filePath)) std::remove(m_filePath.c_str());
}

bool QuiraImageImpl::lost() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_pixels && !m_filePath.empty() && !readable(m_filePath);
}

void QuiraImageImpl::disownFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_ownsFile = false;
}

std::uint8_t** QuiraImageImpl::lockData(const void* holder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pixels && !m_filePath.empty()) {
    int w = 0, h = 0, c = 0;
    ImageDecodeStatus status;
    m_pixels = loadImageFromFile(m_filePath, &w, &h, &c, &status);
    if (m_pixels) {
      m_channels = c;
      m_pixelsFromFile = true;
    } else {
      QUIRA_LOG(1, "QuiraImageImpl::lockData loadImageFromFile fail " << m_filePath << ", "
                       << describeImageDecodeStatus(status) << ", this = " << this);
    }
  }
  m_holders.insert(holder);
  return &m_pixels;
}

void QuiraImageImpl::unlockData(const void* holder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holders.erase(holder);
  if (m_holders.empty()) saveToCacheLocked();
}

int QuiraImageImpl::saveToCache() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return saveToCacheLocked();
}

int QuiraImageImpl::saveToCacheLocked() {
  if (readable(m_filePath)) {
    // Pixels read back from that very file can go again; others (the file was there before
    // the image) stay.
    if (m_pixelsFromFile) {
      freeImageData(&m_pixels);
      m_pixels = nullptr;
      m_pixelsFromFile = false;
    }
    return 0;
  }
  if (!m_pixels || m_filePath.empty()) return 0;
  const int type = m_channels == 4 ? kImagePng : kImageJpeg;
  if (!writeImage(m_filePath, m_info.width, m_info.height, 4, m_pixels, m_info.stride, type, false)) {
    QUIRA_LOG(1, "QuiraImageImpl::saveToCache writeImage err " << m_filePath << ", this = " << this);
    return -2;
  }
  freeImageData(&m_pixels);
  m_pixels = nullptr;
  m_pixelsFromFile = false;
  return 0;
}

}  // namespace quira
