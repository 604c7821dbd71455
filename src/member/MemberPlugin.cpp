/*
 * Adapts a plug-in library's table of C functions to the TBaseMember interface. LoadMemberDevice
 * gives MissingEntry to the loader, then wraps the loaded plug-in in a MemberPlugin, whose methods
 * reach the table through Call or Locked. Optional strings go out as C pointers, null standing for
 * an absent value, and come back as copies.
 */
#include "member/MemberPlugin.h"

#include <array>
#include <utility>

#include "plugin/PluginDevice.h"
#include "vireo_member.h"

namespace vireo {
namespace {

// Keeps absent and empty apart: no value gives null, an empty string a pointer to "". The pointer
// is into the caller's string and holds only while that string lives unchanged.
const char* Argument(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

std::optional<std::string> Output(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// A TBaseMember that calls through a plug-in's table, one call at a time.
class MemberPlugin final : public TBaseMember {
 public:
  // The table is read through the member plugin_, because the parameter has already been moved
  // from and is null.
  explicit MemberPlugin(std::unique_ptr<PluginDevice<VireoMemberApi>> plugin)
      : plugin_(std::move(plugin)), api_(plugin_->Table()) {}

  void ShowOption() override { plugin_->Call(api_.ShowOption); }
  void OpenPort() override { plugin_->Call(api_.OpenPort); }
  void ClosePort() override { plugin_->Call(api_.ClosePort); }

  void Reserved() override {
    // MissingEntry does not ask for this entry, so a loaded table may hold null here.
    if (api_.Reserved != nullptr) plugin_->Call(api_.Reserved);
  }

  void Beep() override { plugin_->Call(api_.Beep); }

  bool WriteCard(const std::optional<std::string>& cardNo, const std::optional<std::string>& text2,
                 const std::optional<std::string>& text3, const std::optional<std::string>& text4,
                 std::int32_t channel) override {
    return plugin_->Call(api_.WriteCard, Argument(cardNo), Argument(text2), Argument(text3),
                         Argument(text4), channel) != 0;
  }

  bool ReadCard(bool readFlag, std::optional<std::string>& cardNo,
                std::optional<std::string>& password, std::optional<std::string>& expireDate,
                std::optional<std::string>& name, std::optional<std::string>& score,
                std::int32_t channel) override {
    // Starts as nulls, so that a text the plug-in leaves unset comes out as nullopt.
    std::array<const char*, 5> texts{};
    const int result = plugin_->Locked([&](VireoMemberDevice* device) {
      const int read = api_.ReadCard(device, readFlag ? 1 : 0, &texts[0], &texts[1], &texts[2],
                                     &texts[3], &texts[4], channel);
      // The texts are the plug-in's until its next call: copied before the lock lets one in.
      cardNo = Output(texts[0]);
      password = Output(texts[1]);
      expireDate = Output(texts[2]);
      name = Output(texts[3]);
      score = Output(texts[4]);
      return read;
    });
    // The five outputs are overwritten by now even when the result is 0: a failed read does not
    // keep the caller's earlier values.
    return result != 0;
  }

 private:
  // Must stay declared before api_, which is initialised from it and refers to its table.
  const std::unique_ptr<PluginDevice<VireoMemberApi>> plugin_;
  const VireoMemberApi& api_;
};

// Reserved is left out: nothing calls it, so a plug-in need not fill it.
const char* MissingEntry(const VireoMemberApi& api) {
  return FirstMissingEntry({
      {"Create", api.Create != nullptr},
      {"Destroy", api.Destroy != nullptr},
      {"ShowOption", api.ShowOption != nullptr},
      {"OpenPort", api.OpenPort != nullptr},
      {"ClosePort", api.ClosePort != nullptr},
      {"Beep", api.Beep != nullptr},
      {"WriteCard", api.WriteCard != nullptr},
      {"ReadCard", api.ReadCard != nullptr},
  });
}

constexpr PluginKind kMemberPlugin = {kMemberPluginName, "会员卡设备库", VIREO_MEMBER_ENTRY_NAME,
                                      VIREO_MEMBER_API_VERSION};

}  // namespace

std::unique_ptr<TBaseMember> LoadMemberDevice(const std::filesystem::path& dir, TLogFile& log,
                                              std::string* refusal) {
  auto plugin =
      LoadPluginDevice<VireoMemberGetApiFn>(dir, kMemberPlugin, log, MissingEntry, refusal);
  if (!plugin) return nullptr;
  return std::make_unique<MemberPlugin>(std::move(plugin));
}

}  // namespace vireo
