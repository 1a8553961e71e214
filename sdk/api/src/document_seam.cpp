#include "qevsdk/sdk_seams.h"

#include <atomic>

namespace qev::sdk {
namespace {
std::atomic<IQevDocumentSeam*> g_documentSeam{nullptr};
}

void SetDocumentSeam(IQevDocumentSeam* seam) { g_documentSeam = seam; }
IQevDocumentSeam* GetDocumentSeam() { return g_documentSeam; }

}  // namespace qev::sdk
