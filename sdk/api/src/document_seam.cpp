#include "qevsdk/sdk_seams.h"

#include <atomic>

namespace qev::sdk {
namespace {
std::atomic<IQevDocumentSeam*> g_documentSeam{nullptr};
std::atomic<IQevDocumentReports*> g_documentReports{nullptr};
}

void SetDocumentSeam(IQevDocumentSeam* seam) { g_documentSeam = seam; }
IQevDocumentSeam* GetDocumentSeam() { return g_documentSeam; }
void SetDocumentReports(IQevDocumentReports* reports) { g_documentReports = reports; }
IQevDocumentReports* GetDocumentReports() { return g_documentReports; }

}  // namespace qev::sdk
