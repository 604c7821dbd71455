#include "doorlock/DoorlockPlugin.h"

#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Platform.h"
#include "settings/LogFile.h"
#include "text/Text.h"
#include "vireo_doorlock.h"

namespace vireo {
namespace {

// A TBaseDoorlock that calls through a plug-in's table, one call at a time.
class DoorlockPlugin final : public TBaseDoorlock {
 public:
  DoorlockPlugin(std::unique_ptr<SharedLibrary> library, const VireoDoorlockApi& api)
      : library_(std::move(library)), api_(api) {}

  ~DoorlockPlugin() override {
    if (device_ != nullptr) Locked(api_.Destroy);
  }

  DoorlockPlugin(const DoorlockPlugin&) = delete;
  DoorlockPlugin& operator=(const DoorlockPlugin&) = delete;

  // False when the plug-in made no device.
  bool Create() {
    const std::lock_guard<std::mutex> lock(lock_);
    device_ = api_.Create();
    return device_ != nullptr;
  }

  void ShowOption() override { Locked(api_.ShowOption); }
  void OpenPort() override { Locked(api_.OpenPort); }
  void Beep() override { Locked(api_.Beep); }
  void ClosePort() override { Locked(api_.ClosePort); }

  bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                 const std::string& floorCode, const std::string& roomNo,
                 const std::string& guestName, TDateTime start, TDateTime start2, TDateTime end,
                 TDateTime end2, bool isCopy, std::int64_t& cardNo) override {
    std::int64_t number = 0;
    const int result = Locked(api_.IssueCard, registerId.c_str(), buildingCode.c_str(),
                              floorCode.c_str(), roomNo.c_str(), guestName.c_str(), start, start2,
                              end, end2, isCopy ? 1 : 0, &number);
    cardNo = number;
    return result != 0;
  }

  bool ReadCard(std::int64_t& cardNo) override {
    std::int64_t number = 0;
    const int result = Locked(api_.ReadCard, &number);
    cardNo = number;
    return result != 0;
  }

  bool EraseCard() override { return Locked(api_.EraseCard) != 0; }

 private:
  // Calls `entry` for the device with the lock held.
  template <class Entry, class... Args>
  std::invoke_result_t<Entry, VireoDoorlockDevice*, Args...> Locked(Entry entry, Args... args) {
    const std::lock_guard<std::mutex> lock(lock_);
    return entry(device_, args...);
  }

  // Declared first so that it is unloaded after everything that calls into it.
  const std::unique_ptr<SharedLibrary> library_;
  const VireoDoorlockApi& api_;
  std::mutex lock_;
  VireoDoorlockDevice* device_ = nullptr;
};

// The first entry of the table that is empty, or null when none is.
const char* MissingEntry(const VireoDoorlockApi& api) {
  const std::pair<const char*, bool> entries[] = {
      {"Create", api.Create != nullptr},
      {"Destroy", api.Destroy != nullptr},
      {"ShowOption", api.ShowOption != nullptr},
      {"OpenPort", api.OpenPort != nullptr},
      {"Beep", api.Beep != nullptr},
      {"ClosePort", api.ClosePort != nullptr},
      {"IssueCard", api.IssueCard != nullptr},
      {"ReadCard", api.ReadCard != nullptr},
      {"EraseCard", api.EraseCard != nullptr},
  };
  for (const auto& [name, present] : entries) {
    if (!present) return name;
  }
  return nullptr;
}

// Why the table cannot be used (UTF-8), or empty when it can.
std::string TableFault(const VireoDoorlockApi& api, const std::string& fileName) {
  const std::string library = "门锁设备库 " + fileName;
  const std::string wanted = std::to_string(VIREO_DOORLOCK_API_VERSION);
  if (api.Version != VIREO_DOORLOCK_API_VERSION) {
    return library + " 的接口版本为 " + std::to_string(api.Version) + "，本程序需要版本 " + wanted;
  }
  if (api.Size < sizeof(VireoDoorlockApi)) {
    return library + " 的函数表只有 " + std::to_string(api.Size) + " 字节，版本 " + wanted +
           " 需要 " + std::to_string(sizeof(VireoDoorlockApi)) + " 字节";
  }
  if (const char* entry = MissingEntry(api)) return library + " 的函数表缺少 " + entry;
  return {};
}

}  // namespace

std::unique_ptr<TBaseDoorlock> LoadDoorlockDevice(const std::filesystem::path& dir, TLogFile& log) {
  const std::string fileName = SharedLibraryFileName(kDoorlockPluginName);
  const std::string library = "门锁设备库 " + fileName;
  const auto refuse = [&log](const std::string& gbkReason) {
    log.WriteLog(gbkReason);
    return nullptr;
  };

  std::string loaderReason;
  auto loaded = LoadSharedLibrary(dir / fileName, loaderReason);
  if (!loaded) {
    return refuse(Gbk("无法加载" + library + ": ") + GbkFromSystem(loaderReason));
  }
  const auto entry =
      reinterpret_cast<VireoDoorlockGetApiFn>(loaded->Symbol(VIREO_DOORLOCK_ENTRY_NAME));
  if (entry == nullptr) {
    return refuse(Gbk(library + " 中没有函数 " + VIREO_DOORLOCK_ENTRY_NAME));
  }
  const VireoDoorlockApi* api = entry(VIREO_DOORLOCK_API_VERSION);
  if (api == nullptr) {
    return refuse(
        Gbk(library + " 没有提供版本 " + std::to_string(VIREO_DOORLOCK_API_VERSION) + " 的函数表"));
  }
  if (const std::string fault = TableFault(*api, fileName); !fault.empty()) {
    return refuse(Gbk(fault));
  }

  auto device = std::make_unique<DoorlockPlugin>(std::move(loaded), *api);
  if (!device->Create()) return refuse(Gbk(library + " 未能创建设备"));
  return device;
}

}  // namespace vireo
