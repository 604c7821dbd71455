#include "doorlock/DoorlockPlugin.h"

#include <utility>

#include "plugin/PluginDevice.h"
#include "vireo_doorlock.h"

namespace vireo {
namespace {

// A TBaseDoorlock that calls through a plug-in's table, one call at a time.
class DoorlockPlugin final : public TBaseDoorlock {
 public:
  explicit DoorlockPlugin(std::unique_ptr<PluginDevice<VireoDoorlockApi>> plugin)
      : plugin_(std::move(plugin)), api_(plugin_->Table()) {}

  void ShowOption() override { plugin_->Call(api_.ShowOption); }
  void OpenPort() override { plugin_->Call(api_.OpenPort); }
  void Beep() override { plugin_->Call(api_.Beep); }
  void ClosePort() override { plugin_->Call(api_.ClosePort); }

  bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                 const std::string& floorCode, const std::string& roomNo,
                 const std::string& guestName, TDateTime start, TDateTime start2, TDateTime end,
                 TDateTime end2, bool isCopy, std::int64_t& cardNo) override {
    std::int64_t number = 0;
    const int result = plugin_->Call(api_.IssueCard, registerId.c_str(), buildingCode.c_str(),
                                     floorCode.c_str(), roomNo.c_str(), guestName.c_str(), start,
                                     start2, end, end2, isCopy ? 1 : 0, &number);
    cardNo = number;
    return result != 0;
  }

  bool ReadCard(std::int64_t& cardNo) override {
    std::int64_t number = 0;
    const int result = plugin_->Call(api_.ReadCard, &number);
    cardNo = number;
    return result != 0;
  }

  bool EraseCard() override { return plugin_->Call(api_.EraseCard) != 0; }

 private:
  const std::unique_ptr<PluginDevice<VireoDoorlockApi>> plugin_;
  const VireoDoorlockApi& api_;
};

const char* MissingEntry(const VireoDoorlockApi& api) {
  return FirstMissingEntry({
      {"Create", api.Create != nullptr},
      {"Destroy", api.Destroy != nullptr},
      {"ShowOption", api.ShowOption != nullptr},
      {"OpenPort", api.OpenPort != nullptr},
      {"Beep", api.Beep != nullptr},
      {"ClosePort", api.ClosePort != nullptr},
      {"IssueCard", api.IssueCard != nullptr},
      {"ReadCard", api.ReadCard != nullptr},
      {"EraseCard", api.EraseCard != nullptr},
  });
}

constexpr PluginKind kDoorlockPlugin = {kDoorlockPluginName, "门锁设备库",
                                        VIREO_DOORLOCK_ENTRY_NAME, VIREO_DOORLOCK_API_VERSION};

}  // namespace

std::unique_ptr<TBaseDoorlock> LoadDoorlockDevice(const std::filesystem::path& dir, TLogFile& log,
                                                  std::string* refusal) {
  auto plugin =
      LoadPluginDevice<VireoDoorlockGetApiFn>(dir, kDoorlockPlugin, log, MissingEntry, refusal);
  if (!plugin) return nullptr;
  return std::make_unique<DoorlockPlugin>(std::move(plugin));
}

}  // namespace vireo
