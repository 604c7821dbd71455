#include "SimDialogModule.h"

#include <QCoreApplication>
#include <filesystem>
#include <string>
#include <system_error>

#include "SimSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#endif

namespace vireo::sim {
namespace {

// Any address inside the plug-in names the plug-in's file.
const char kInsideThePlugin = 0;

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

#ifdef _WIN32

using ModuleHandle = HMODULE;

std::string SystemMessage(DWORD error) { return std::system_category().message(int(error)); }

// The folder of the plug-in's file; empty, with `error` set, when it cannot be told.
std::filesystem::path PluginFolder(std::string& error) {
  HMODULE self = nullptr;
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&kInsideThePlugin), &self) == 0) {
    error = "the plug-in's file: " + SystemMessage(GetLastError());
    return {};
  }
  std::wstring name(32768, L'\0');
  const DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
  if (length == 0 || length == name.size()) {
    error = "the plug-in's file: " + SystemMessage(GetLastError());
    return {};
  }
  name.resize(length);
  return std::filesystem::path(name).parent_path();
}

ModuleHandle OpenModule(const std::filesystem::path& path, std::string& error) {
  const HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) error = Utf8(path) + ": " + SystemMessage(GetLastError());
  return module;
}

void* ModuleEntry(ModuleHandle module) {
  return reinterpret_cast<void*>(GetProcAddress(module, kSettingsDialogEntry));
}

void CloseModule(ModuleHandle module) { FreeLibrary(module); }

#else

using ModuleHandle = void*;

// The folder of the plug-in's file; empty, with `error` set, when it cannot be told. The host
// may have loaded the plug-in by "/proc/self/fd/N", the file it opened and checked, which stays
// open while the plug-in is loaded; the real path of that name is the file's own.
std::filesystem::path PluginFolder(std::string& error) {
  Dl_info info{};
  if (dladdr(&kInsideThePlugin, &info) == 0 || info.dli_fname == nullptr) {
    error = "the plug-in's file is unknown to the loader";
    return {};
  }
  char real[PATH_MAX];
  if (realpath(info.dli_fname, real) == nullptr) {
    error = std::string(info.dli_fname) + ": " + std::system_category().message(errno);
    return {};
  }
  return std::filesystem::path(real).parent_path();
}

ModuleHandle OpenModule(const std::filesystem::path& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe): per thread in glibc
    error = reason != nullptr ? reason : Utf8(path) + ": cannot be loaded";
  }
  return module;
}

void* ModuleEntry(ModuleHandle module) { return dlsym(module, kSettingsDialogEntry); }

void CloseModule(ModuleHandle module) { dlclose(module); }

#endif

// The dialog module, loaded while the object lives.
class DialogModule {
 public:
  // Error() tells why there is no entry to call.
  explicit DialogModule(const char* fileName) {
    const std::filesystem::path folder = PluginFolder(error_);
    if (folder.empty()) return;
    handle_ = OpenModule(folder / fileName, error_);
    if (handle_ == nullptr) return;
    entry_ = reinterpret_cast<SettingsDialogEntry>(ModuleEntry(handle_));
    if (entry_ == nullptr) {
      error_ = Utf8(folder / fileName) + ": no " + kSettingsDialogEntry;
    }
  }
  ~DialogModule() {
    if (handle_ != nullptr) CloseModule(handle_);
  }
  DialogModule(const DialogModule&) = delete;
  DialogModule& operator=(const DialogModule&) = delete;

  const std::string& Error() const { return error_; }
  void Show() const { entry_(); }

 private:
  std::string error_;
  ModuleHandle handle_ = nullptr;
  SettingsDialogEntry entry_ = nullptr;
};

}  // namespace

void ShowDialogFromModule(const char* moduleFileName, const char* traceFileName) {
  // A host without windows gets no dialog; asking needs QtCore only.
  const QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !application->inherits("QApplication")) {
    Trace(traceFileName, "ShowOption");
    return;
  }
  const DialogModule module(moduleFileName);
  if (!module.Error().empty()) {
    Trace(traceFileName, "ShowOption -> no settings dialog: " + module.Error());
    return;
  }
  Trace(traceFileName, "ShowOption");
  module.Show();
}

}  // namespace vireo::sim
