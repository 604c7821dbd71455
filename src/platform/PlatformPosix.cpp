#include <dlfcn.h>

#include "platform/Platform.h"

namespace vireo {
namespace {

class PosixLibrary final : public SharedLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  ~PosixLibrary() override { dlclose(handle_); }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;

  void* Symbol(const char* name) const override { return dlsym(handle_, name); }

 private:
  void* const handle_;
};

}  // namespace

std::filesystem::path ExecutableDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::filesystem::path& path,
                                                 std::string& error) {
  // RTLD_LOCAL: two vendors' libraries may export the same names without clashing.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();  // NOLINT(concurrency-mt-unsafe): per thread in glibc
    error = reason != nullptr ? reason : "unknown error";
    return nullptr;
  }
  error.clear();
  return std::make_unique<PosixLibrary>(handle);
}

std::string SharedLibraryFileName(const std::string& baseName) { return "lib" + baseName + ".so"; }

}  // namespace vireo
