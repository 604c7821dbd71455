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

#endif

// The entry of the dialog module `fileName` beside the plug-in's file; null, with `error` set,
// when the module cannot be loaded or lacks it. The module stays loaded, as Qt keeps its own
// plug-ins: Qt may hold on to what the dialog made past the dialog, the texts of its literals
// among them, which lie in the module.
SettingsDialogEntry LoadDialogEntry(const char* fileName, std::string& error) {
  const std::filesystem::path folder = PluginFolder(error);
  if (folder.empty()) return nullptr;
  const ModuleHandle module = OpenModule(folder / fileName, error);
  if (module == nullptr) return nullptr;
  const auto entry = reinterpret_cast<SettingsDialogEntry>(ModuleEntry(module));
  if (entry == nullptr) error = Utf8(folder / fileName) + ": no " + kSettingsDialogEntry;
  return entry;
}

}  // namespace

void ShowDialogFromModule(const char* moduleFileName, const char* traceFileName) {
  // A host without windows gets no dialog; asking needs QtCore only.
  const QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !application->inherits("QApplication")) {
    Trace(traceFileName, "ShowOption");
    return;
  }
  std::string error;
  const SettingsDialogEntry show = LoadDialogEntry(moduleFileName, error);
  if (show == nullptr) {
    Trace(traceFileName, "ShowOption -> no settings dialog: " + error);
    return;
  }
  Trace(traceFileName, "ShowOption");
  show();
}

}  // namespace vireo::sim
