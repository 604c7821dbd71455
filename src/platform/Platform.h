#pragma once

// The few things that differ between operating systems, each behind one function. The
// implementation for the build's platform is chosen in CMake (PlatformPosix.cpp,
// PlatformWindows.cpp).

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace vireo {

// The folder of the running executable (not the working directory).
std::filesystem::path ExecutableDir();

// `time` as local calendar time. Safe from any thread.
std::tm LocalTime(std::time_t time);

// A shared library loaded at run time; unloaded when the object is released.
class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of an exported function, or null when the library does not export it.
  virtual void* Symbol(const char* name) const = 0;
};

// Loads the library at `path`. Returns null and sets `error` to the loader's reason when it
// cannot be loaded.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::filesystem::path& path,
                                                 std::string& error);

// The platform's file name of a library: "sdtapi" gives "libsdtapi.so" or "sdtapi.dll".
std::string SharedLibraryFileName(const std::string& baseName);

}  // namespace vireo
