#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "doorlock/BaseDoorlock.h"

namespace vireo {

class TLogFile;

// The base name of an encoder plug-in's library: libdoorlockdevice.so, doorlockdevice.dll.
inline constexpr const char* kDoorlockPluginName = "doorlockdevice";

// The door-lock device of an encoder plug-in (sdk/vireo_doorlock.h) in `dir`: loads the library,
// checks its table (version, size, every entry present) and creates its device.
//
// Returns null when there is no such library, it cannot be loaded, it lacks the entry, its table
// is of another version, too short or has an empty entry, or it creates no device; one GBK line
// naming the file and the reason is then written to `log`, and nothing stays loaded.
//
// The device returned keeps the library loaded and destroys the plug-in's device when released.
// It is thread-safe: every call into the plug-in holds one lock, so the plug-in sees one call at
// a time. ShowOption holds it too while its dialog is open; card operations wait meanwhile.
// `refusal`, when given, receives the refusal's log line (empty when the device was made).
std::unique_ptr<TBaseDoorlock> LoadDoorlockDevice(const std::filesystem::path& dir, TLogFile& log,
                                                  std::string* refusal = nullptr);

}  // namespace vireo
