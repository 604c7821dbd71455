#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace vireo {

class TLogFile;

// A kind of device plug-in: the library the loader looks for and how its log lines name it.
struct PluginKind {
  const char* baseName;   // "doorlockdevice": libdoorlockdevice.so, doorlockdevice.dll
  const char* title;      // how a log line names such a library, UTF-8: "门锁设备库"
  const char* entryName;  // the function the library exports
  std::uint32_t version;  // the interface version this program speaks
};

// One entry of a plug-in's table, for the check that none is empty.
struct PluginEntry {
  const char* name;
  bool present;
};

// The name of the first entry that is not present, or null when all are.
const char* FirstMissingEntry(std::initializer_list<PluginEntry> entries);

// The steps of loading a plug-in that do not depend on the type of its table (PluginDevice.h
// runs them in order). A step that refuses writes one GBK line naming the library file and the
// reason to the log; the caller then gives up, and releasing the loader unloads the library.
// One loader serves one attempt, on one thread.
class PluginLoader {
 public:
  PluginLoader(const PluginKind& kind, TLogFile& log);

  // Loads the library from `dir` and finds its entry; null when either fails.
  void* OpenEntry(const std::filesystem::path& dir);
  // The entry handed back no table.
  void RefuseNoTable();
  // Checks the version and size that head a table against this program's version and the size
  // of its table, `tableSize`; false when refused.
  bool AcceptHead(std::uint32_t version, std::uint32_t size, std::size_t tableSize);
  // False, refused, when `missingEntry` names an empty entry of the table.
  bool AcceptEntries(const char* missingEntry);
  // The plug-in created no device.
  void RefuseNoDevice();

  // The library that OpenEntry loaded; the loader keeps nothing of it.
  std::unique_ptr<SharedLibrary> TakeLibrary() { return std::move(library_); }
  // The refusal's line as logged (GBK); empty while nothing was refused.
  const std::string& Refusal() const { return refusal_; }

 private:
  // `reason` follows the library's title and file name in the line.
  void Refuse(const std::string& utf8Reason);

  const PluginKind& kind_;
  TLogFile& log_;
  const std::string fileName_;
  std::unique_ptr<SharedLibrary> library_;
  std::string refusal_;
};

}  // namespace vireo
