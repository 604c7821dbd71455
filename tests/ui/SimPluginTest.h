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
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "SimDeviceTest.h"
#include "UiTestSupport.h"
#include "platform/Platform.h"

namespace vireo::test {

// Where a simulated plug-in is and what it is called.
struct SimPlugin {
  const char* fileName;   // beside the test programs
  const char* entryName;  // the entry the interface names
  std::uint32_t version;  // the interface's version
  const char* iniName;    // its settings file
  const char* traceName;  // its trace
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
