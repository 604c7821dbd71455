#ifndef NOMINMAX
#define NOMINMAX
#endif
// Before windows.h, which would otherwise bring the old winsock.h.
#include <windows.h>
#include <winsock2.h>
// After windows.h, which must come first.
#include <io.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vireo {
namespace {

class WindowsLibrary final : public SharedLibrary {
 public:
  explicit WindowsLibrary(HMODULE module) : module_(module) {}
  ~WindowsLibrary() override { FreeLibrary(module_); }
  WindowsLibrary(const WindowsLibrary&) = delete;
  WindowsLibrary& operator=(const WindowsLibrary&) = delete;

  void* Symbol(const char* name) const override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

 private:
  const HMODULE module_;
};

// The system's text for an error code, in the ANSI code page like the rest of the program's
// texts.
std::string ErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length != 0 ? std::string(text, length) : "error " + std::to_string(code);
  LocalFree(text);
  while (!result.empty() && (result.back() == '\r' || result.back() == '\n')) result.pop_back();
  return result;
}

}  // namespace

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::filesystem::path ExecutableDir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool FolderWritable(const std::filesystem::path& dir) {
  // Read and write; _waccess looks at the read-only attribute, the folder's ACL decides the rest.
  return _waccess(dir.c_str(), 06) == 0;
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  localtime_s(&local, &time);
  return local;
}

// Windows limits sockets by memory only, and files by a limit of the C run-time that the
// program's own code does not meet.
std::uint64_t RaiseDescriptorLimit() { return 0; }

// A new file takes the access control list of its folder: the folder's ACL, not a mask, keeps
// others out (docs/security.md).
void RestrictNewFiles() {}

// Who may read a file is its access control list's matter, set on the folder; there are no
// "others" bits to look at.
std::optional<std::uint32_t> ReadableByOthers(const std::filesystem::path&) { return std::nullopt; }

ReadResult ReadFileNoFollow(const std::filesystem::path& path, std::string& content) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it points to.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::kMissing
                                                                          : ReadResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  ReadResult result = ReadResult::kRead;
  if (GetFileInformationByHandle(file, &info) == 0) {
    result = ReadResult::kFailed;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    result = ReadResult::kLink;
  } else {
    content.clear();
    char buffer[8192];
    for (;;) {
      DWORD got = 0;
      if (ReadFile(file, buffer, sizeof buffer, &got, nullptr) == 0) {
        result = ReadResult::kFailed;
        break;
      }
      if (got == 0) break;
      content.append(buffer, got);
    }
  }
  CloseHandle(file);
  return result;
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::filesystem::path& path,
                                                 std::string& error) {
  const HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    error = ErrorText(GetLastError());
    return nullptr;
  }
  error.clear();
  return std::make_unique<WindowsLibrary>(module);
}

std::string ReplaceableLibraryReason(const std::filesystem::path&) { return {}; }

std::unique_ptr<SharedLibrary> LoadTrustedLibrary(const std::filesystem::path& path,
                                                  std::string& refusal, std::string& error) {
  refusal.clear();
  return LoadSharedLibrary(path, error);
}

bool ReplaceFileContent(const std::filesystem::path& path, std::string_view bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  // A link in the file's place is refused, never followed.
  if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  // A read-only file stays as it is, as it would for a write in place.
  if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }

  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = path;
    temporary +=
        L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt) + L".tmp";
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (file == INVALID_HANDLE_VALUE) return false;

  bool written = true;
  while (written && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD done = 0;
    written = WriteFile(file, bytes.data(), chunk, &done, nullptr) != 0 && done > 0;
    bytes.remove_prefix(done);
  }
  written = written && FlushFileBuffers(file) != 0;
  written = CloseHandle(file) != 0 && written;

  if (written && !exists &&
      MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
    return true;
  }
  if (written && exists) {
    // Unlike a rename, ReplaceFileW gives the new file the old one's attributes and access
    // control list; without a backup name a failure leaves the old file under its name, except
    // in the two cases below.
    if (ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr) != 0) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      // The old file has already left its name: the new content is all there is, so it is
      // moved into place plainly, and kept under its temporary name should that fail too.
      return MoveFileExW(temporary.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
  }
  DeleteFileW(temporary.c_str());
  return false;
}

bool AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
  if (bytes.size() > MAXDWORD) return false;
  // Write access, not only append access, so that a part written can be cut off again; the
  // offset of all ones still sends the write to the end of the file as it is at that moment.
  // The link itself is opened, never what it points to, and then refused.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    return false;
  }
  OVERLAPPED atEnd{};
  atEnd.Offset = MAXDWORD;
  atEnd.OffsetHigh = MAXDWORD;
  DWORD done = 0;
  const bool whole =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, &atEnd) != 0 &&
      done == bytes.size();
  LARGE_INTEGER end{};
  if (!whole && done > 0 && GetFileSizeEx(file, &end) != 0 && end.QuadPart >= done) {
    // The disk filled up inside the bytes: the part written is cut off again.
    LARGE_INTEGER start{};
    start.QuadPart = end.QuadPart - done;
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0) SetEndOfFile(file);
  }
  return CloseHandle(file) != 0 && whole;
}

bool WaitWritable(NativeSocket socket, int timeoutMs) {
  WSAPOLLFD watched{static_cast<SOCKET>(socket), POLLOUT, 0};
  return ::WSAPoll(&watched, 1, timeoutMs) != 0;
}

bool PeerReset(NativeSocket socket) {
  WSAPOLLFD watched{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  return ::WSAPoll(&watched, 1, 0) > 0 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

std::string SharedLibraryFileName(const std::string& baseName) { return baseName + ".dll"; }

}  // namespace vireo
