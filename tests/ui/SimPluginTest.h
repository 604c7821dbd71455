#pragma once

// A simulated encoder plug-in called through its own table, as a host other than ours would call
// it, in a working directory of its own; and its settings dialog, answered from inside its own
// event loop.

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "SimDeviceTest.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "platform/Platform.h"

namespace vireo::test {

// Where a simulated plug-in is and what it is called.
struct SimPlugin {
  const char* fileName;        // beside the test programs
  const char* entryName;       // the entry the interface names
  std::uint32_t version;       // the interface's version
  const char* iniName;         // its settings file
  const char* traceName;       // its trace
  const char* dialogFileName;  // its settings dialog's module, beside it
};

// `GetApi` is the type of the interface's entry. Each test starts with the entry found, the
// table of `version` in `api_` and one device made in `device_`.
template <class GetApi>
class SimPluginTest : public SimDeviceTest {
 protected:
  using Api =
      std::remove_cvref_t<std::remove_pointer_t<std::invoke_result_t<GetApi, std::uint32_t>>>;
  using Device = std::remove_pointer_t<std::invoke_result_t<decltype(Api::Create)>>;

  explicit SimPluginTest(const SimPlugin& plugin)
      : SimDeviceTest(plugin.iniName, plugin.traceName), plugin_(plugin) {}

  void SetUp() override {
    std::string error;
    library_ = LoadSharedLibrary(ExecutableDir() / plugin_.fileName, error);
    ASSERT_NE(library_, nullptr) << error;
    entry_ = reinterpret_cast<GetApi>(library_->Symbol(plugin_.entryName));
    ASSERT_NE(entry_, nullptr);
    api_ = entry_(plugin_.version);
    ASSERT_NE(api_, nullptr);
    device_ = api_->Create();
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    if (device_ != nullptr) api_->Destroy(device_);
  }

  // Shows the device's settings dialog and runs `answer` on it once it is up.
  void ShowOption(std::function<void(QDialog&)> answer) {
    TestApp();
    WhenModal<QDialog>(std::move(answer));
    api_->ShowOption(device_);
    EXPECT_EQ(DropPendingAnswers(), 0) << "the dialog never showed up";
  }

  // The dialog module is looked for beside the plug-in's real file, however the host names the
  // plug-in: here through a link in another folder, loaded as the host loads it (by the
  // descriptor of the file it checked, as "/proc/self/fd/N"). A copy of the plug-in, so that the
  // loader does not hand back the one SetUp loaded, with the module beside it or beside the link.
  void CheckTheDialogModuleIsLookedForBesideTheRealFile() {
    namespace fs = std::filesystem;
    static const struct {
      bool besidePlugin;
      bool besideLink;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.besidePlugin ? "beside the plug-in" : "beside the link only");
      const TempDir plugins;
      const TempDir links;
      fs::copy_file(ExecutableDir() / plugin_.fileName, plugins / plugin_.fileName);
      const auto copyModuleTo = [this](const TempDir& dir) {
        fs::copy_file(ExecutableDir() / plugin_.dialogFileName, dir / plugin_.dialogFileName);
      };
      if (c.besidePlugin) copyModuleTo(plugins);
      if (c.besideLink) copyModuleTo(links);
      fs::create_symlink(plugins / plugin_.fileName, links / plugin_.fileName);
      ClearTrace();
      EXPECT_EQ(ShowOptionOfPluginAt(links / plugin_.fileName), c.besidePlugin);
      const std::string missing = (fs::canonical(plugins.Path()) / plugin_.dialogFileName).string();
      EXPECT_EQ(
          TraceLines(),
          std::vector<std::string>{
              c.besidePlugin ? "ShowOption"
                             : "ShowOption -> no settings dialog: " + missing +
                                   ": cannot open shared object file: No such file or directory"});
    }
  }

  // Whether ShowOption of the plug-in at `path`, loaded as the host loads it, on a device of its
  // own, showed a dialog (answered with Cancel).
  bool ShowOptionOfPluginAt(const std::filesystem::path& path) {
    TestApp();
    std::string refusal;
    std::string error;
    const std::unique_ptr<SharedLibrary> library = LoadTrustedLibrary(path, refusal, error);
    if (library == nullptr) {
      ADD_FAILURE() << refusal << error;
      return false;
    }
    const Api* api = reinterpret_cast<GetApi>(library->Symbol(plugin_.entryName))(plugin_.version);
    Device* device = api->Create();
    bool shown = false;
    WhenModal<QDialog>([&shown](QDialog& dialog) {
      shown = true;
      dialog.reject();
    });
    api->ShowOption(device);
    DropPendingAnswers();
    api->Destroy(device);
    return shown;
  }

  // The dialog's widget of that object name.
  template <class T>
  static T& Field(QDialog& dialog, const char* name) {
    T* field = dialog.findChild<T*>(QString::fromLatin1(name));
    if (field == nullptr) throw std::logic_error(std::string("no field ") + name);
    return *field;
  }
  static QPushButton& OkButton(QDialog& dialog) {
    return *dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  }

  const SimPlugin plugin_;
  std::unique_ptr<SharedLibrary> library_;
  GetApi entry_ = nullptr;
  const Api* api_ = nullptr;
  Device* device_ = nullptr;
};

}  // namespace vireo::test
