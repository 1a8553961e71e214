// The document list's hot paths: a service list of 1,000 documents through UpdateDocumentList
// beside putting the same stored records into a LevelDB database alone; and LoadDocuments of 1,000
// rows in a list window beside building the row layout 1,000 times with the kit's builder alone.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <leveldb/db.h>
#include <qevsdk/common_info.h>
#include <qevsdk/leveldb_manager.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qev/testsupport/temp_folder.h"
#include "qevdocuments/document_info.h"
#include "qevdocuments/document_list.h"

namespace fs = std::filesystem;

namespace {

const int kDocs = qev::bench::RoundsInt(1000, 50);

std::string ServiceList() {
  static const char* const kTypes[] = {"ppt", "word", "excel", "pdf"};
  std::string json = "[";
  for (int i = 0; i < kDocs; ++i) {
    if (i) json += ",";
    json += R"({"code":"doc-)" + std::to_string(i) + R"(","name":"Quarterly report )" + std::to_string(i) +
            R"(","docExt":"pdf","type":")" + kTypes[i % 4] + R"(","size":)" + std::to_string(1024 * (i + 1)) +
            R"(,"createTime":"2026-12-14 09:00:00","downloadUrl":"/dl/doc-)" + std::to_string(i) +
            R"(","sign":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})";
  }
  return json + "]";
}

// The store's database lives under the current folder: the benchmark runs in a folder of its own.
struct Folder {
  Folder() : old(fs::current_path()) { fs::current_path(dir.path()); }
  ~Folder() {
    (void)LevelDBManager::Instance()->CloseDataBase("document");
    fs::current_path(old);
  }
  qev::testsupport::TempFolder dir{"qev-docs-bench-"};
  fs::path old;
};

// Made and removed by main, around the runs (not at exit, after the database manager is gone).
std::unique_ptr<Folder> g_folder;

Folder& BenchFolder() { return *g_folder; }

void BM_UpdateDocumentList(benchmark::State& state) {
  BenchFolder();
  const std::string json = ServiceList();
  auto& store = qevDocumentInfoMgr::Instance();
  for (auto _ : state) store.UpdateDocumentList(json);
  state.SetItemsProcessed(state.iterations() * kDocs);
}

// The same records as the store keeps them, written by LevelDB alone.
void BM_LevelDbAlone(benchmark::State& state) {
  BenchFolder();
  auto& store = qevDocumentInfoMgr::Instance();
  store.UpdateDocumentList(ServiceList());
  auto db = LevelDBManager::Instance()->OpenDataBase("document");
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 0; i < kDocs; ++i) {
    std::string key = "doc-" + std::to_string(i), value;
    if (db && db->Get(key, value) == 0) records.emplace_back(key, value);
  }
  std::string ids;
  if (db) (void)db->Get(qevDocumentInfoMgr::CurrentMeetingKey(), ids);
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* raw = nullptr;
  const fs::path where = BenchFolder().dir.path() / "floor";
  if (!leveldb::DB::Open(options, where.string(), &raw).ok()) {
    state.SkipWithError("leveldb open failed");
    return;
  }
  std::unique_ptr<leveldb::DB> floor(raw);
  for (auto _ : state) {
    for (const auto& [k, v] : records) (void)floor->Put(leveldb::WriteOptions(), k, v);
    (void)floor->Put(leveldb::WriteOptions(), "meeting", ids);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(records.size()));
}

// A kit window holding the list, as the share chooser holds it.
class ListHost : public DuiLib::WindowImplBase {
 public:
  qevDocumentContainer* list = new qevDocumentContainer(true);
  bool adopted = false;
  ~ListHost() override {
    if (!adopted) delete list;
  }

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"580,400\"><Font id=\"0\" name=\"Sans\" size=\"14\" default=\"true\"/><VerticalLayout>"
           L"<DocumentContainer height=\"380\"/></VerticalLayout></Window>";
  }
  LPCTSTR GetWindowClassName() const override { return L"DocumentListBench"; }
  void OnFinalMessage(HWND) override {}
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    if (std::wstring(cls) != L"DocumentContainer" || adopted) return nullptr;
    adopted = true;
    return list;
  }
  void InitWindow() override { list->InitContainer(&m_pm); }
};

void BM_LoadDocuments(benchmark::State& state) {
  BenchFolder();
  qevDocumentInfoMgr::Instance().UpdateDocumentList(ServiceList());
  ListHost host;
  host.Create(nullptr, L"documents", WS_POPUP, 0);
  for (auto _ : state) host.list->LoadDocuments();
  if (host.list->RowCount() != kDocs) state.SkipWithError("rows missing");
  state.SetItemsProcessed(state.iterations() * kDocs);
  ::DestroyWindow(host.GetHWND());
}

// The floor: the row layout built 1,000 times into a container with the kit's builder.
void BM_BuilderAlone(benchmark::State& state) {
  ListHost host;
  host.Create(nullptr, L"documents", WS_POPUP, 0);
  DuiLib::CVerticalLayoutUI* rows = new DuiLib::CVerticalLayoutUI;
  host.list->Add(rows);
  for (auto _ : state) {
    rows->RemoveAll();
    for (int i = 0; i < kDocs; ++i) {
      auto* row = new DuiLib::CHorizontalLayoutUI;
      rows->Add(row);
      DuiLib::CDialogBuilder builder;
      builder.Create(L"./skin/layout/document_container_item.xml", nullptr, nullptr, &host.m_pm, row);
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocs);
  ::DestroyWindow(host.GetHWND());
}

BENCHMARK(BM_UpdateDocumentList)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelDbAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDocuments)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuilderAlone)->UseRealTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    const double update = rates_["BM_UpdateDocumentList/real_time"], db = rates_["BM_LevelDbAlone/real_time"];
    if (update > 0 && db > 0)
      qev::bench::Ratio("UpdateDocumentList of 1,000 documents: %.0f documents/s, LevelDB alone %.0f records/s, "
                  "store/LevelDB %.3f\n",
                  update, db, update / db);
    const double load = rates_["BM_LoadDocuments/real_time"], build = rates_["BM_BuilderAlone/real_time"];
    if (load > 0 && build > 0)
      qev::bench::Ratio("LoadDocuments of 1,000 rows: %.0f rows/s, kit builder alone %.0f rows/s, list/builder %.3f\n",
                  load, build, load / build);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  JoinMeetingInfo meeting;
  meeting.meetingNumber = 4242;
  CommonInfo::GetInstance()->SetMeetingInfo(meeting);
  g_folder = std::make_unique<Folder>();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_folder.reset();
  return qev::bench::Finish(reporter);
}
