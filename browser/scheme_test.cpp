#include "browser/scheme_test.h"

#include "helpers/log.h"
#include "helpers/text.h"
#include "qevsdk/qev_sdk.h"
#include "win32/folders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace client::scheme_test {

namespace {

const char kBreakdownPage[] = "dist/install_breakdown.html";
// "<h1>程序异常，请重新下载安装</h1>" in the GBK code page.
const char kBreakdownText[] =
    "<h1>\xB3\xCC\xD0\xF2\xD2\xEC\xB3\xA3\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xCF\xC2\xD4\xD8\xB0\xB2\xD7\xB0</h1>";
const char kLocalAppPrefix[] = "qev://localhost/";

std::string ProgramFolder() {
  char path[512] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p = path;
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// A path of plain segments only, which stays inside the program folder once links are resolved.
bool IsInsideFolder(const std::string& folder, const std::string& relative) {
  size_t start = 0;
  for (;;) {
    size_t end = relative.find('/', start);
    std::string segment = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  char real_folder[PATH_MAX], real_file[PATH_MAX];
  if (!realpath(folder.c_str(), real_folder) || !realpath((folder + relative).c_str(), real_file)) return false;
  std::string base = std::string(real_folder) + "/";
  return std::string(real_file).rfind(base, 0) == 0;
}

CefRefPtr<CefResourceHandler> StreamFor(const std::string& path, const std::string& extension) {
  CefRefPtr<CefStreamReader> stream = CefStreamReader::CreateForFile(path);
  if (!stream) return nullptr;
  return new CefStreamResourceHandler(CefGetMimeType(extension), stream);
}

std::string ExtensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(dot + 1);
}

// A name that is one folder or file name and nothing else.
bool IsPlainName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// Windows' answer for a folder whose parent is missing.
DWORD CreateFolderError(int err) { return err == ENOENT ? ERROR_PATH_NOT_FOUND : qev::win32::errorFromErrno(err); }

}  // namespace

void RegisterLocalSchemeHandlers() {
  CefRegisterSchemeHandlerFactory("qev", "localhost", new LocalAppSchemeHandlerFactory());
  CefRegisterSchemeHandlerFactory("http", "qevwritebuffer", new WriteFileSchemeHandlerFactory());
}

// ---------------------------------------------------------------------------------------------

LocalAppSchemeHandlerFactory::LocalAppSchemeHandlerFactory() : program_folder_(ProgramFolder()) {}
LocalAppSchemeHandlerFactory::LocalAppSchemeHandlerFactory(const std::string& program_folder)
    : program_folder_(program_folder) {}

CefRefPtr<CefResourceHandler> LocalAppSchemeHandlerFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                                   const CefString&, CefRefPtr<CefRequest> request) {
  static const std::regex pattern("^qev://localhost/([@\\w./\\-]*)", std::regex::ECMAScript);
  const std::string url = request->GetURL().ToString();
  std::smatch match;
  if (!std::regex_search(url, match, pattern)) return new InstallBreakdownHandler();
  const std::string relative = match[1].str();
  // A path that names its way out of the program folder counts as missing.
  if (IsInsideFolder(program_folder_, relative))
    if (CefRefPtr<CefResourceHandler> h = StreamFor(program_folder_ + relative, ExtensionOf(relative))) return h;
  if (CefRefPtr<CefResourceHandler> h = StreamFor(program_folder_ + kBreakdownPage, "html")) return h;
  return new InstallBreakdownHandler();
}

bool InstallBreakdownHandler::Open(CefRefPtr<CefRequest>, bool& handle_request, CefRefPtr<CefCallback>) {
  handle_request = true;
  data_.assign(kBreakdownText, sizeof kBreakdownText - 1);
  mime_type_ = "text/html";
  return true;
}

void InstallBreakdownHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                                 CefString&) {
  response->SetMimeType(mime_type_);
  response->SetStatus(200);
  response_length = int64_t(data_.size());
}

bool InstallBreakdownHandler::Read(void* data_out, int bytes_to_read, int& bytes_read,
                                   CefRefPtr<CefResourceReadCallback>) {
  bytes_read = 0;
  if (offset_ >= data_.size() || bytes_to_read <= 0) return false;
  size_t n = std::min(size_t(bytes_to_read), data_.size() - offset_);
  std::memcpy(data_out, data_.data() + offset_, n);
  offset_ += n;
  bytes_read = int(n);
  return true;
}

// ---------------------------------------------------------------------------------------------

std::string DecodeHeaderValue(const std::string& value) {
  std::string text = value;
  const std::string nbsp = "%C2%A0";
  for (size_t p = text.find(nbsp); p != std::string::npos; p = text.find(nbsp, p + 3)) text.replace(p, nbsp.size(), "%20");
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (text.size() - i - 1 < 2) return std::string();
    unsigned int byte = 0;
    std::sscanf(text.substr(i + 1, 2).c_str(), "%X", &byte);
    out += char(byte & 0xFF);
    i += 2;
  }
  return out;
}

DocumentWriteLocalFileHelper::DocumentWriteLocalFileHelper() : buffer_(kChunkBufferSize, 0) {}

DocumentWriteLocalFileHelper* DocumentWriteLocalFileHelper::GetInstance() {
  static DocumentWriteLocalFileHelper helper;
  return &helper;
}

std::string DocumentWriteLocalFileHelper::GetDownloadSystemDir() {
  char documents[MAX_PATH] = {};
  SetLastError(ERROR_SUCCESS);
  SHGetSpecialFolderPathA(nullptr, documents, CSIDL_PERSONAL, FALSE);
  std::string path = documents;
  size_t at = path.find_last_of("\\/D");
  if (at == std::string::npos) {
    LOGE << "not found download path:" << GetLastError();
    return std::string();
  }
  // A separator stays; the "D" of "Documents" gives way to "Downloads".
  return path.substr(0, path[at] == 'D' ? at : at + 1) + "Downloads";
}

bool DocumentWriteLocalFileHelper::EnsureFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  LOGE << "create dir falied:" << path << "," << CreateFolderError(errno);
  return false;
}

WriteResult DocumentWriteLocalFileHelper::WriteFile(const std::string& doc_code, const std::string& doc_name,
                                                    size_t length, const std::string& doc_info) {
  LocalFileInfo* record = nullptr;
  FILE* file = nullptr;
  auto found = documents_.find(doc_code);
  if (found == documents_.end()) {
    auto info = std::make_unique<LocalFileInfo>();
    info->doc_code = doc_code;
    std::string downloads = GetDownloadSystemDir();
    if (downloads.empty()) return WriteResult::kDropped;  // never at the root of the drive
    std::string path = downloads + "/QEDownloadFile/";
    if (!EnsureFolder(path)) return WriteResult::kDropped;
    path += "uploadfile/";
    if (!EnsureFolder(path)) return WriteResult::kDropped;
    path += doc_code + "/";
    if (!EnsureFolder(path)) return WriteResult::kDropped;
    path += Utf8ToAnsi(doc_name);
    info->file_path = path;
    struct stat st {};
    file = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? nullptr : std::fopen(path.c_str(), "wb");
    if (!file) {
      LOGE << "create file failed:" << path << "," << (errno ? qev::win32::errorFromErrno(errno) : ERROR_ACCESS_DENIED);
      info->failed = true;
    }
    record = info.get();
    documents_[doc_code] = std::move(info);
  } else {
    record = found->second.get();
    if (record->file_path.empty()) {
      LOGE << "not found file:" << record->file_path;
      return WriteResult::kDropped;
    }
    if (!record->failed) {
      file = std::fopen(record->file_path.c_str(), "ab");
      if (!file) {
        LOGE << "open file failed:" << record->file_path << "," << qev::win32::errorFromErrno(errno);
        record->failed = true;
      }
    }
  }
  if (record->failed) {
    // The file misses a chunk: it is not reported as saved.
    if (file) std::fclose(file);
    LOGE << "document failed, chunk dropped:" << doc_code;
    if (!doc_info.empty()) documents_.erase(doc_code);
    return WriteResult::kDropped;
  }
  size_t written = std::fwrite(buffer_.data(), 1, length, file);
  if (written < length || std::fflush(file) != 0) {
    LOGE << "write file error" << qev::win32::errorFromErrno(errno);
    std::fclose(file);
    std::remove(record->file_path.c_str());
    record->failed = true;
    if (!doc_info.empty()) documents_.erase(doc_code);
    return WriteResult::kDropped;
  }
  std::fclose(file);
  if (doc_info.empty()) return WriteResult::kWritten;
  record->doc_info = doc_info;
  InvokeNativeCmd("save_local_file_info", record, true);
  documents_.erase(doc_code);
  return WriteResult::kWritten;
}

// ---------------------------------------------------------------------------------------------

CefRefPtr<CefResourceHandler> WriteFileSchemeHandlerFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                                                    const CefString&, CefRefPtr<CefRequest>) {
  // Only pages of the local web application may write documents.
  bool local = frame && frame->GetURL().ToString().rfind(kLocalAppPrefix, 0) == 0;
  return new WriteFileRequestHandler(local);
}

bool WriteFileRequestHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
  // Every request is answered: 200 when its chunk was written, an error status otherwise.
  auto answer = [&](int status) {
    status_ = status;
    callback->Continue();
    return true;
  };
  if (!from_local_app_) {
    LOGE << "refused: not a page of the local application";
    return answer(403);
  }
  CefRefPtr<CefPostData> post = request->GetPostData();
  CefPostData::ElementVector elements;
  if (post) post->GetElements(elements);
  if (!post || elements.empty() || elements[0]->GetBytesCount() == 0) {
    LOGE << "data invalid";
    return answer(400);
  }
  std::string code = request->GetHeaderByName("docCode").ToString();
  std::string name = DecodeHeaderValue(request->GetHeaderByName("docName").ToString());
  bool end = request->GetHeaderByName("docEnd").ToString() == "true";
  std::string info = end ? DecodeHeaderValue(request->GetHeaderByName("docInfo").ToString()) : std::string();
  if (code.empty() || !IsPlainName(code) || !IsPlainName(name)) {
    LOGE << "refused: docCode or docName is no plain name";
    return answer(400);
  }
  size_t n = elements[0]->GetBytesCount();
  if (n > DocumentWriteLocalFileHelper::kChunkBufferSize) {
    LOGE << "refused: chunk of " << n << " bytes";
    return answer(413);
  }
  auto* helper = DocumentWriteLocalFileHelper::GetInstance();
  elements[0]->GetBytes(n, helper->buffer());
  WriteResult result = helper->WriteFile(code, name, n, info);
  return answer(result == WriteResult::kWritten ? 200 : 500);
}

void WriteFileRequestHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                                 CefString&) {
  response->SetStatus(status_);
  response->SetMimeType("text/plain");
  response_length = 0;
}

}  // namespace client::scheme_test
