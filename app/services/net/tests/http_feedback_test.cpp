// The pages' uploads: the base64 decoder, the range packer, the feedback and the support retrieval
// against loopback recorders, in a program folder of their own.
#include "app/http_feedback.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_base_info.h"
#include "app/system_info.h"
#include "qev/testsupport/temp_folder.h"
#include "recording_server.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text, std::time_t when) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::string Field(const std::string& body, const std::string& name) {
  std::size_t at = body.find("name=\"" + name + "\"");
  if (at == std::string::npos) return "<missing>";
  at = body.find("\r\n\r\n", at) + 4;
  return body.substr(at, body.find("\r\n", at) - at);
}

std::string Entries(const std::string& archive) {
  const std::string list = archive + ".txt";
  if (std::system(("unzip -Z1 '" + archive + "' > '" + list + "' 2>/dev/null").c_str()) != 0) return "<none>";
  std::ifstream in(list);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Base64Decode, GroupsPaddingAndErrors) {
  const struct {
    const char* text;
    int length;  // -1: strlen
    std::size_t capacity;
    int rc;
    std::string bytes;
  } cases[] = {{"QUI=", -1, 16, 0, "AB"},          {"QUJD", -1, 16, 0, "ABC"},      {"QQ==", -1, 16, 0, "A"},
               {"QU\nJD\n \r", -1, 16, 0, "ABC"},         {"QUJDQ", -1, 16, -2, ""},       {"QU*=", -1, 16, -1, ""},
               {"QUJD", 0, 16, -1, ""},            {"QUJDQUJD", -1, 4, -1, ""},     {"Q\xc3\x81=", -1, 16, -1, ""}};
  for (const auto& c : cases) {
    unsigned char out[16] = {};
    int n = -7;
    const int length = c.length < 0 ? static_cast<int>(std::strlen(c.text)) : c.length;
    EXPECT_EQ(DecodeBase64Buffer(c.text, length, out, c.capacity, &n), c.rc) << c.text;
    if (c.rc == 0) { EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text; }
  }
  int n = 0;
  EXPECT_EQ(DecodeBase64Buffer(nullptr, 4, nullptr, 0, &n), -1);
}

class Uploads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : kFolders) {
      const char* value = ::getenv(name);
      previous_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("QEV_MODULE_DIR", (Root() / "prog").c_str(), 1);
    ::setenv("QEV_FOLDER_LOCAL_APPDATA", (Root() / "local").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (Root() / "data").c_str(), 1);
    AppBaseInfo::UseLastWriteAsCreationTime(true);
  }
  static void TearDownTestSuite() {
    for (std::size_t i = 0; i < previous_.size(); ++i) {
      if (previous_[i]) ::setenv(kFolders[i], previous_[i]->c_str(), 1);
      else ::unsetenv(kFolders[i]);
    }
    previous_.clear();
  }
  void SetUp() override {
    prog_ = AppBaseInfo::GetInstance().GetModuleDir();
    fs::remove_all(prog_ / "log");
    fs::remove_all(Root() / "local");
    // Made, or the settings store falls back to the working folder (the build tree).
    fs::create_directories(Root() / "local");
    Write(prog_ / "config/version.json", R"({"version":"2.1.0","bit":"64"})", std::time(nullptr));
  }
  std::vector<fs::path> ZipsInProgram() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(prog_))
      if (e.path().extension() == ".zip") out.push_back(e.path());
    return out;
  }
  // The program's folder is read once per process, so the suite's folders are the process's too:
  // made by the first pass, removed when the process ends.
  static const fs::path& Root() {
    static const qev::testsupport::TempFolder root("qev-uploads-");
    return root.path();
  }
  static constexpr const char* kFolders[] = {"QEV_MODULE_DIR", "QEV_FOLDER_LOCAL_APPDATA", "XDG_DATA_HOME"};
  static inline std::vector<std::optional<std::string>> previous_;
  fs::path prog_;
};

TEST_F(Uploads, PackerTakesWholeDaysOfEachSourceAndEmptiesItsStaging) {
  Write(prog_ / "log/crash_a.dmp", "d", Local(2024, 5, 1, 0, 0, 0));
  Write(prog_ / "log/meeting/meeting_in.log", "m", Local(2024, 5, 8, 23, 59, 59));
  Write(prog_ / "log/meeting/meeting_late.log", "m", Local(2024, 5, 9, 0, 0, 0));
  Write(prog_ / "log/qevsdk/qevsdk_early.log", "s", Local(2024, 4, 30, 23, 59, 59));
  Write(prog_ / "log/qevsdk/qevsdk_in.log", "s", Local(2024, 5, 3, 12, 0, 0));
  Write(Root() / "local/Temp/orvo_logs/OrvoMeet_1.log", "e", Local(2024, 5, 4, 12, 0, 0));
  const fs::path work = Root() / "work";
  Write(work / "feedback/left_over.log", "old", Local(2024, 5, 4, 12, 0, 0));
  ASSERT_TRUE(ZipAppointedRangeDateCrashInfoInHttpFeedback(prog_.string() + "/", work.string() + "/", "p.zip",
                                                           "2024-05-01", "2024-05-08"));
  EXPECT_EQ(Entries((work / "p.zip").string()),
            "feedback/OrvoMeet_1.log\nfeedback/crash_a.dmp\nfeedback/meeting_in.log\nfeedback/qevsdk_in.log\n");
  EXPECT_FALSE(fs::exists(work / "feedback"));
  EXPECT_FALSE(fs::exists(prog_ / "feedback"));
  EXPECT_FALSE(ZipAppointedRangeDateCrashInfoInHttpFeedback(prog_.string() + "/", "", "q.zip", "2024-05-01", "2024-05-08"));
  fs::remove_all(work);
}

TEST_F(Uploads, FeedbackSendsItsFieldsImagesAndLogsThenDeletesItsFiles) {
  RecordingServer server("{\"data\":{}}");
  const std::string png = "data:image/png;base64,QUI=", jpeg = "data:image/jpeg;base64,QUJD",
                    gif = "data:image/gif;x=png,QQ==", broken = "nocomma";
  const std::string json = R"({"token":"tk","lng":"en","version":"2.1","zone":8,"vendor":"v","uri":")" +
                           server.Url("/fb") +
                           R"(", /* comment */ "devID":"d1","devType":"pc","sysVersion":"W","content":"hello",
      "contactCode":"c@x","type":3,"imgFileList":[")" + png + "\",\"" + jpeg + "\",\"" + broken + "\",\"" + gif +
                           "\"]}";
  Write(prog_ / "log/meeting/meeting_now.log", "m", std::time(nullptr));
  std::vector<std::string> made;
  {
    HttpFeedback feedback;
    feedback.AssembleFeedbackData(json);
    made = feedback.ImageFiles();
    made.push_back(feedback.LogArchive());
    // In the upload's own folder in the program folder.
    ASSERT_FALSE(feedback.LogArchive().empty());
    const fs::path own = fs::path(feedback.LogArchive()).parent_path();
    EXPECT_EQ(own.parent_path().string() + "/", prog_.string());
    made.push_back(own.string());
    const std::vector<std::string> images = {(own / "ZmVlZGJhY2s0.png").string(), (own / "ZmVlZGJhY2s1.jpg").string(),
                                             (own / "ZmVlZGJhY2s3.gif").string()};
    EXPECT_EQ(feedback.ImageFiles(), images);
    std::ifstream in(images[1], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABC");
    EXPECT_EQ(Entries(feedback.LogArchive()), "feedback/meeting_now.log\n");
    fs::remove(feedback.LogArchive() + ".txt");
    EXPECT_EQ(feedback.SendFeedback(), "{\"data\":{}}");
  }
  for (const auto& f : made) EXPECT_FALSE(fs::exists(f)) << f;
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests[0].first;
  for (const char* line : {"\r\nzone:8\r\n", "\r\nvendor:v\r\n", "\r\nclientType:windows\r\n", "\r\nversion:2.1\r\n",
                           "\r\nlng:en\r\n", "\r\ntoken:tk\r\n", "\r\ntime:"})
    EXPECT_NE(head.find(line), std::string::npos) << line;
  const std::string& body = requests[0].second;
  EXPECT_EQ(Field(body, "type"), "3");
  EXPECT_EQ(Field(body, "content"), "hello");
  std::size_t imageParts = 0;
  for (std::size_t at = body.find("name=\"imgFile\""); at != std::string::npos; at = body.find("name=\"imgFile\"", at + 1))
    ++imageParts;
  EXPECT_EQ(imageParts, 3u);
  EXPECT_NE(body.find("name=\"logFile\""), std::string::npos);
}

// Two feedbacks put together in the same second, and a support retrieval between them: each
// keeps its own screenshots and archive until it goes, and takes nothing of the other's.
TEST_F(Uploads, UploadsAtOnceKeepTheirOwnFiles) {
  RecordingServer server("{\"data\":{}}");
  Write(prog_ / "log/meeting/meeting_now.log", "m", std::time(nullptr));
  auto json = [&](const std::string& shot) {
    return R"({"uri":")" + server.Url("/fb") + R"(","type":1,"imgFileList":["data:image/png;base64,)" + shot + "\"]}";
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
  };
  auto a = std::make_unique<HttpFeedback>();
  auto b = std::make_unique<HttpFeedback>();
  a->AssembleFeedbackData(json("QUFB"));  // "AAA"
  b->AssembleFeedbackData(json("QkJC"));  // "BBB"
  ASSERT_EQ(a->ImageFiles().size(), 1u);
  ASSERT_EQ(b->ImageFiles().size(), 1u);
  EXPECT_NE(a->ImageFiles()[0], b->ImageFiles()[0]);
  EXPECT_NE(a->LogArchive(), b->LogArchive());
  {
    HttpFeedback retrieval;
    retrieval.RetrievalCrashLogInHttpFeedback(R"({"cid":"c","nid":"n","uri":")" + server.Url("/get") +
                                              R"(","beginTime":"2000-01-01","endTime":"2100-01-01"})");
  }
  EXPECT_EQ(read(a->ImageFiles()[0]), "AAA");
  EXPECT_EQ(read(b->ImageFiles()[0]), "BBB");
  const std::vector<std::string> madeByB = {b->ImageFiles()[0], b->LogArchive()};
  EXPECT_EQ(b->SendFeedback(), "{\"data\":{}}");
  b.reset();
  for (const auto& f : madeByB) EXPECT_FALSE(fs::exists(f)) << f;
  // A's files outlived B, and A sends its own screenshot.
  EXPECT_EQ(read(a->ImageFiles()[0]), "AAA");
  EXPECT_EQ(Entries(a->LogArchive()), "feedback/meeting_now.log\n");
  fs::remove(a->LogArchive() + ".txt");
  EXPECT_EQ(a->SendFeedback(), "{\"data\":{}}");
  a.reset();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].second.find("BBB"), std::string::npos);
  EXPECT_EQ(requests[2].second.find("BBB"), std::string::npos);
  EXPECT_NE(requests[2].second.find("AAA"), std::string::npos);
  // Nothing of the three is left in the program folder.
  for (const auto& e : fs::directory_iterator(prog_))
    EXPECT_TRUE(e.path().filename() == "log" || e.path().filename() == "config") << e.path();
}

TEST_F(Uploads, FeedbackThatIsNotJsonSendsNothingAndAnswersTheError) {
  HttpFeedback feedback;
  feedback.AssembleFeedbackData("{not json");
  EXPECT_EQ(feedback.Type(), -1);
  EXPECT_TRUE(feedback.ImageFiles().empty());
  EXPECT_NE(feedback.SendFeedback().find("\"code\""), std::string::npos);
}

TEST_F(Uploads, RetrievalTriesThePageUrlThenTheEnabledEntryUntilOneAccepts) {
  RecordingServer page("{\"code\":0}"), wrongCase("{}"), first("not json"), second("{\"data\":1}"), third("{}");
  AppBaseInfo::GetInstance().SetCrashServers({
      {"k0", {wrongCase.Url("")}, "", "", "0", "Enable"},
      {"k1", {first.Url(""), second.Url(""), third.Url("")}, "", "", "1", "enable"},
  });
  Write(prog_ / "log/meeting/meeting_now.log", "m", std::time(nullptr));
  HttpFeedback feedback;
  feedback.RetrievalCrashLogInHttpFeedback(R"({"username":"u","retrievalCode":"rc","cid":"halvora","nid":"n1",
      "platform":"WIN","uri":")" + page.Url("/direct") + R"(","beginTime":"2000-01-01","endTime":"2100-01-01"})");
  EXPECT_EQ(page.Requests().size(), 1u);
  EXPECT_EQ(first.Requests().size(), 1u);
  ASSERT_EQ(second.Requests().size(), 1u);
  EXPECT_TRUE(third.Requests().empty());
  EXPECT_TRUE(wrongCase.Requests().empty());
  EXPECT_EQ(second.Requests()[0].first.rfind("POST /log/file/upload ", 0), 0u);
  const std::string body = second.Requests()[0].second;
  EXPECT_EQ(Field(body, "QEV-SUPPORT-RETRIEVALCODE"), "rc");
  EXPECT_NE(body.find("feedback/meeting_now.log"), std::string::npos);
  MD5 token("halvora#n1#" + Field(body, "QEV-SUPPORT-TIME") + "#WIN#2.1.0:64#HALVORA2.0#" + GetWindowsVersionName() +
            "#k1");
  EXPECT_EQ(Field(body, "QEV-SUPPORT-TOKEN"), token.ToString());
  EXPECT_TRUE(ZipsInProgram().empty());
}

}  // namespace
