// PDF documents of whiteboard pages: the pages laid out as one vertical strip fitted to a limit
// width, drawn into a device context band by band, and written as BMP page snapshots. The document
// library is bound by name from this module's folder on first use and kept for the process.
//
// Threading: the document model, the PDF view and the PDF canvas call one object from their own
// threads; one lock guards the document, the layout and the view state. Callbacks run on the calling
// thread after the lock is released.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "quira/QuiraNeighbours.h"

namespace quira {

// A new object for the document, or null; the caller owns it. A web address leaves the path empty.
QuiraPdfFile* QuiraCreatePdfFile(const std::string& fileId, const std::string& path, int limitWidth,
                                 int limitHeight, QuiraPdfFile::Callback* callback);

class QuiraPdfFileWin final : public QuiraPdfFile {
public:
  QuiraPdfFileWin(std::uint32_t limitWidth, std::uint32_t limitHeight);
  ~QuiraPdfFileWin() override;

  int setup(const std::string& fileId, const std::string& path, Callback* callback);

  void open() override;
  void close() override;
  void setFilePath(const std::string& path) override;
  void notifyPosition() override;
  void gotoPage(std::uint32_t page) override;
  void setPage(std::uint32_t page, float y) override;
  void setScaleAndPosition(float scale, const QzPoint& pos) override;
  void getPosition(QzPoint& pos) override;
  QzRect getPageRect(std::uint32_t page) override;
  void setViewSize(float width, float height) override;
  void setLimitSize(int width, int height) override;
  bool needsRedraw() override;
  void draw(void* window, void* dc) override;
  void update() override;
  bool snapshotPage(const std::string& path, std::uint32_t page) override;
  void notifySnapshot(const std::string& path) override;
  bool isOpen() override;
  std::uint32_t getPageCount() override;
  QzSize getFirstPageSize() override;
  float getTotalHeight() override;

  // The page that holds y when searching from the current page; 0 without pages.
  std::uint32_t pageAtPosition(float y);
  // Pages the last draw loaded.
  std::uint32_t pagesLoadedByDraw() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pagesLoadedByDraw;
  }

  // Binds the library once; true when bound. A failure is tried again by the next call.
  static bool loadPdfium();
  // Unbinds the library; nothing in the system calls it (tests do, to bind another build).
  static void freePdfium();
  // The file bound from the module's folder ("libpdfium.so"); tests name the partial or a missing build.
  static void setPdfiumFileName(const std::string& name);

  // Snapshots larger than this in either direction are refused.
  static constexpr int kMaxSnapshotSide = 16384;
  // Snapshots of more pixels than this are refused: 32 Mpx, 128 MB at 32 bits a pixel (held twice
  // while the file is written), four A0 pages' worth at the snapshot's scale.
  static constexpr std::int64_t kMaxSnapshotPixels = std::int64_t{1} << 25;

private:
  using SizeF = std::pair<float, float>;

  void initPdfLib();
  void destroyPdfLib();
  void closeLocked();
  void layoutLocked();
  std::uint32_t pageAtLocked(float y) const;
  float pageTop(std::uint32_t page) const { return m_layoutPositions[page - 1].second; }

  mutable std::mutex m_lock;
  void* m_document = nullptr;
  std::uint32_t m_limitWidth = 0;
  std::uint32_t m_limitHeight = 0;
  std::uint32_t m_currentPage = 1;
  std::uint32_t m_pageCount = 0;
  std::vector<SizeF> m_pageSizes;
  std::vector<SizeF> m_layoutSizes;
  std::vector<SizeF> m_layoutPositions;
  float m_fitFactor = 1.f;
  std::string m_filePath;
  float m_viewOffsetX = 0.f;
  float m_viewOffsetY = 0.f;
  float m_scale = 1.f;
  bool m_needsRedraw = true;
  std::uint32_t m_pagesLoadedByDraw = 0;
  SizeF m_firstPageSize{0.f, 0.f};
  float m_totalHeight = 0.f;
  std::int32_t m_viewWidth = 0;
  std::int32_t m_viewHeight = 0;
  Callback* m_callback = nullptr;
  std::string m_fileId;
};

}  // namespace quira
