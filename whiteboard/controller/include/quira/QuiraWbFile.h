// The whiteboard's documents and their pages. Used on the controller's thread; the controller holds
// its state lock around page changes. PDF events arrive on the PDF file's thread and are relayed
// synchronously to the listener, which hands the work to the engine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quira/QuiraNeighbours.h"
#include "quira/QuiraVisionCtx.h"

namespace quira {

// PDF events of a document, implemented by the controller; empty defaults.
class QuiraWbPdfInfoCallback {
public:
  virtual ~QuiraWbPdfInfoCallback() = default;
  virtual void onPdfLoaded(const std::string& /*docId*/) {}
  virtual void onPdfPageChanged(const std::string& /*docId*/, int /*page*/, float /*y*/) {}
  virtual void onPdfPageSaved(const std::string& /*docId*/, const std::string& /*path*/) {}
};

struct QuiraWbMediaState {
  bool play = false;
  double position = 0.0;
  std::uint64_t updatedAt = 0;  // steady-clock nanoseconds
};

// PDF state of a document and the relay of its file's events, tagged with the document id.
class QuiraWbPdfInfo : public QuiraPdfFile::Callback {
public:
  ~QuiraWbPdfInfo() override;
  void onPdfLoaded() override;
  void onPdfPageChanged(std::uint32_t page, float y) override;
  void onPdfSnapshot(const std::string& path) override;

  QuiraWbPdfInfoCallback* listener = nullptr;  // borrowed
  std::string fileId;
  QzSize pageSize{};
  float y = 0.f;
  float contentHeight = 0.f;
  QuiraPdfFilePtr pdfFile;
};

struct QuiraWbFile {
  std::string fileId;
  std::string name;
  std::string fileKey;
  std::uint64_t creator = 0;
  std::string curPageId;
  std::uint32_t curPageNo = 0;
  std::uint32_t pageCount = 0;
  std::vector<std::string> pageIds;
  std::vector<std::string> thumbUrls;
  std::uint32_t ver = 0;
  std::string url;
  std::string localPath;
  std::string download;
  std::string host;
  std::string backHost;
  std::int32_t bgState = 0;
  IQuiraWebPagePtr webPage;
  bool pageLoaded = false;
  IQuiraPdfViewPtr pdfView;
  std::string h5Id;
  std::uint32_t h5Page = 1;
  std::uint32_t h5Step = 0;
  std::map<std::string, QuiraWbMediaState> medias;
  std::uint64_t h5ShownAt = 0;
  QuiraWbPdfInfo pdfInfo;
  QzSize docSize{};
  QzPoint offset{};
  float scale = 1.f;
  float minScale = 0.1f;
  float maxScale = 5.f;
  float contentHeight = 0.f;
  bool fit = false;
  bool vCenter = true;
  bool pdfScroll = false;
  std::int32_t kind = 0;

  int insertPage(std::uint32_t index, const std::string& pageId, bool select);
  int delPage(const std::string& pageId, bool preferNext);
  int selectPage(const std::string& pageId);
  std::uint32_t pageNoOf(const std::string& pageId) const;
  // The page list becomes exactly `ids`.
  int setPages(const std::vector<std::string>& ids, const std::string& currentId);
  std::string joinPageIds() const;
  void setDocInfo(std::int32_t kind, const std::string& url, const std::string& download);
  void setHosts(const std::string& host, const std::string& backHost);
  void lockZoomVideo();
  void lockZoomExtDoc();
  void initViewInfo(const QzSize& size, bool fit, bool pdfScroll);
  void updateViewInfo(const QzSize& view, std::int32_t mode, bool zoomEnabled);
  void copyViewTo(QuiraVisionCtx& vision) const;
  QuiraPdfFilePtr openPdf(const std::string& prefix);
};
using QuiraWbFilePtr = std::shared_ptr<QuiraWbFile>;

class QuiraWbFileManager {
public:
  using Visitor = std::function<void(void* ctx, const std::string& fileId, const QuiraWbFilePtr& file)>;

  QuiraWbFileManager() = default;
  ~QuiraWbFileManager();
  QuiraWbFileManager(const QuiraWbFileManager&) = delete;
  QuiraWbFileManager& operator=(const QuiraWbFileManager&) = delete;

  void setId(const std::string& id) { id_ = id; }
  const std::string& getId() const { return id_; }
  void setCourseware(IQuiraCourseWare* courseware) { courseware_ = courseware; }

  QuiraWbFilePtr addDocFile(const std::string& fileId, const std::string& name, const std::string& fileKey,
                            std::uint64_t creator);
  // 0 removed, -4 no such document.
  int clearDocFile(const std::string& fileId);
  QuiraWbFilePtr getDocFileInfo(const std::string& fileId) const;
  // The same lookup without the warning line, for callers that expect a miss.
  QuiraWbFilePtr getDocFileInfoQuiet(const std::string& fileId) const;
  std::string getDocFileId(std::uint32_t index) const;
  std::size_t count() const { return order_.size(); }
  void forEachDocFile(Visitor visit, void* ctx) const;
  static std::vector<std::string> parsePageList(const std::string& text);

private:
  std::string id_;
  std::map<std::string, QuiraWbFilePtr> files_;
  std::vector<std::string> order_;
  IQuiraCourseWare* courseware_ = nullptr;
};

}  // namespace quira
