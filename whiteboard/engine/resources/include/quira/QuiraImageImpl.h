// One decoded whiteboard image whose pixels live in memory only while some holder has them locked:
// the last unlock writes them to the backing file (unless it exists) and frees them; the next lock
// decodes that file again.
//
// Threading: lockData/unlockData may come from any thread (render threads, the engine's thread);
// they share the image's mutex. The description and path are written by the manager before the
// image is shared and read without a lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "quira/QuiraNeighbours.h"

namespace quira {

class QuiraImageImpl final : public IQuiraImage {
public:
  explicit QuiraImageImpl(int channels = 4);
  ~QuiraImageImpl() override;
  QuiraImageImpl(const QuiraImageImpl&) = delete;
  QuiraImageImpl& operator=(const QuiraImageImpl&) = delete;

  QuiraImageInfo* getImageInfo() override { return &m_info; }
  std::string& getFilePath() override { return m_filePath; }
  // Address of the pixel pointer (null when the backing file could not be decoded). A holder is
  // registered once however often it locks.
  std::uint8_t** lockData(const void* holder) override;
  void unlockData(const void* holder) override;
  // 0, or -2 when the pixels could not be written.
  int saveToCache() override;

  // Nothing can show the image any more: its pixels are paged out and its backing file can no
  // longer be opened (the folder it lay in was removed).
  bool lost();
  // Its owner lets the image go while others may still hold it: a file that appears at its path
  // later is another image's, and the destructor leaves it alone.
  void disownFile();

private:
  int saveToCacheLocked();

  std::uint8_t* m_pixels = nullptr;
  bool m_pixelsFromFile = false;  // decoded from the backing file by lockData
  bool m_ownsFile = true;         // the destructor may delete the backing file
  int m_channels;
  QuiraImageInfo m_info;
  std::string m_filePath;
  std::set<const void*> m_holders;
  std::mutex m_mutex;
};

}  // namespace quira
