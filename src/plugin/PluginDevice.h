#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "net/ClientTurnLock.h"
#include "platform/Platform.h"
#include "plugin/PluginLoader.h"

namespace vireo {

// The device that a plug-in's table created, with the library that holds its code. `Api` is the
// C table of a plug-in interface in sdk/: it starts with `Version` and `Size` and has `Create`
// and `Destroy`; every other entry takes the device first.
//
// Thread-safe: every call into the plug-in holds one lock, so the plug-in sees one call at a
// time, whichever thread makes it, taken in the order they come (a ClientTurnLock, every caller
// as one client). The desks' requests come to it one at a time already, in turn by client: their
// handlers take the device's turns first (ClientTurn), so that one desk's many requests do not
// keep another's waiting. Releasing the
// object destroys the plug-in's device, then unloads the library.
template <class Api>
class PluginDevice {
 public:
  using Device = std::remove_pointer_t<std::invoke_result_t<decltype(Api::Create)>>;

  PluginDevice(std::unique_ptr<SharedLibrary> library, const Api& api)
      : library_(std::move(library)), api_(api) {}

  ~PluginDevice() {
    if (device_ != nullptr) Call(api_.Destroy);
  }

  PluginDevice(const PluginDevice&) = delete;
  PluginDevice& operator=(const PluginDevice&) = delete;

  // False when the plug-in made no device; the object is then of no use.
  bool Create() {
    const std::lock_guard<ClientTurnLock> lock(lock_);
    device_ = api_.Create();
    return device_ != nullptr;
  }

  const Api& Table() const { return api_; }

  // Calls `entry` of the table for the device with the lock held.
  template <class Entry, class... Args>
  std::invoke_result_t<Entry, Device*, Args...> Call(Entry entry, Args... args) {
    const std::lock_guard<ClientTurnLock> lock(lock_);
    return entry(device_, args...);
  }

  // Runs `body(device)` with the lock held: for a call whose outputs the plug-in keeps valid
  // only until its next call, so that they are copied before another call can come.
  template <class Body>
  std::invoke_result_t<Body, Device*> Locked(Body body) {
    const std::lock_guard<ClientTurnLock> lock(lock_);
    return body(device_);
  }

 private:
  // Declared first so that it is unloaded after everything that calls into it.
  const std::unique_ptr<SharedLibrary> library_;
  const Api& api_;
  ClientTurnLock lock_;
  Device* device_ = nullptr;
};

// Loads the plug-in of `kind` from `dir`: its entry, of type `GetApi`, must hand over a table
// of this program's version that is at least as long as this program's, in which
// `missingEntry(table)` finds no empty entry, and whose Create makes a device.
//
// Returns null when any of that fails, after one log line naming the file and the reason
// (PluginLoader), which goes into `refusal` too when given; nothing then stays loaded.
template <class GetApi, class MissingEntry>
auto LoadPluginDevice(const std::filesystem::path& dir, const PluginKind& kind, TLogFile& log,
                      MissingEntry missingEntry, std::string* refusal = nullptr) {
  using Api =
      std::remove_cvref_t<std::remove_pointer_t<std::invoke_result_t<GetApi, std::uint32_t>>>;
  std::unique_ptr<PluginDevice<Api>> none;
  PluginLoader loader(kind, log);
  struct TellRefusal {
    const PluginLoader& loader;
    std::string* refusal;
    ~TellRefusal() {
      if (refusal != nullptr) *refusal = loader.Refusal();
    }
  } tell{loader, refusal};
  const auto entry = reinterpret_cast<GetApi>(loader.OpenEntry(dir));
  if (entry == nullptr) return none;
  const Api* api = entry(kind.version);
  if (api == nullptr) {
    loader.RefuseNoTable();
    return none;
  }
  // Entries are looked at only once the size says that the table has them.
  if (!loader.AcceptHead(api->Version, api->Size, sizeof(Api)) ||
      !loader.AcceptEntries(missingEntry(*api))) {
    return none;
  }
  auto device = std::make_unique<PluginDevice<Api>>(loader.TakeLibrary(), *api);
  if (!device->Create()) {
    loader.RefuseNoDevice();
    return none;
  }
  return device;
}

}  // namespace vireo
