#pragma once

// What the GUI tests share: one application object per test program, answering modal dialogs
// from inside their own event loops, and a fixture with its own settings files, the message
// boxes taken by the test hook, and a fake police device.

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Place.h"
#include "SampleGuest.h"
#include "TempDir.h"
#include "modes/Modes.h"
#include "police/BasePolice.h"
#include "program/Program.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "ui/MessageBox.h"

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

class QPushButton;

namespace vireo {
class Application;
}  // namespace vireo

namespace vireo::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kModalWait = 10s;

// The program's application object, made on first use and kept for the whole test program.
Application& TestApp();

// Once the active modal widget is a `T`, runs `action` on it from the event loop (the modal
// loop of whatever dialog is open). When none has shown up within `limit`, the test fails and
// every open dialog is closed, so that a missing dialog cannot hang the test.
void WhenModalWidget(const std::function<bool(QWidget*)>& matches,
                     std::function<void(QWidget*)> action, std::chrono::milliseconds limit);

template <class T>
void WhenModal(std::function<void(T&)> action, std::chrono::milliseconds limit = kModalWait) {
  WhenModalWidget(
      [](QWidget* widget) { return dynamic_cast<T*>(widget) != nullptr; },
      [action = std::move(action)](QWidget* widget) { action(*dynamic_cast<T*>(widget)); }, limit);
}

// Drops the answers of WhenModal that are still waiting; returns how many there were.
int DropPendingAnswers();

// Processes events until `done` holds or `limit` passes; returns done().
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kModalWait);

// Closes every open modal dialog, innermost first: the main window as a confirmed close, any
// other as cancelled.
void CancelModalDialogs();

// Enter and Escape in a device Test dialog. For every control named in `controls` and each of
// Return, keypad Enter and Escape, a dialog made by `make` is shown and activated, the control
// takes the focus and the key is pressed in it: Enter must leave the dialog open, Escape close
// it as cancelled, and the result line ("ResultLbl") must stay empty. No push button of the
// dialog may be a default or auto-default button. The caller checks that the device was not
// called.
void PressEnterAndEscapeIn(const std::function<std::unique_ptr<QDialog>()>& make,
                           std::initializer_list<const char*> controls);

// One press of a Test dialog's button: what the fake device answers, and the result line
// expected after it.
struct ResultLineCase {
  QPushButton* button;
  bool result;
  const char16_t* line;
};

// A police device with a fixed answer.
class FakePolice : public TBasePolice {
 public:
  // The guest every read returns; null makes reads return none.
  std::unique_ptr<TGuest> guest;
  // When set, reads throw this message (GBK) instead.
  std::string failure;
  std::atomic<int> reads{0};
  int showOptionCalls = 0;

  void ShowOption() override { ++showOptionCalls; }
  std::unique_ptr<TGuest> ReadGuest() override;
};

// Settings and a log of their own for each test, and a program to give the windows, made on
// first use from the same folder: interface mode `mode_` (2 unless the test says otherwise
// first), the devices in `devices_` (a fake police reader), the record store in `store_` when
// the test puts one there, else one never opened. Every message box goes to `messages`. The
// listener ports are 0, so every window listens on a free port. The administrator password of the
// fixture's settings, in clear.
inline constexpr std::string_view kPassword = "Secret";

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path IniFile() const { return dir_ / "Option.ini"; }
  // Writes Option.ini and loads the settings from it afresh, as a start of the program would.
  void LoadSettings(std::string_view iniContents);
  // The messages whose caption is "提示".
  std::vector<MessageRequest> Prompts() const;
  // The program, made from Option.ini as it is now on the first call.
  Program& program();
  // Another program, for a test that goes through several modes or devices: on the fixture's
  // folder unless `dir` names another, with `devices` as the mode's.
  std::unique_ptr<Program> MakeProgram(int mode, ModeDevices devices = {},
                                       std::unique_ptr<TDoorlockRecordManager> store = {},
                                       const std::filesystem::path& dir = {});

  int mode_ = kModePolice;
  ModeDevices devices_;
  std::unique_ptr<TDoorlockRecordManager> store_;

  TempDir dir_;
  std::unique_ptr<TOption> option_;
  std::unique_ptr<TSysOption> sysOption_;
  std::unique_ptr<TLogFile> log_;
  // In `devices_` until the program takes it.
  FakePolice* police_ = nullptr;
  std::vector<MessageRequest> messages_;
  // Runs inside the hook, when a box would be shown.
  std::function<void(const MessageRequest&)> onMessage_;

 private:
  // Fails the test and closes the dialogs when one stays open, unanswered, for too long.
  std::unique_ptr<QObject> watchdog_;
  std::unique_ptr<Program> program_;
};

// The default Option.ini of the fixture: password kPassword in clear, every port 0.
std::string DefaultIni();

// The record store on `database` of a test's PostgreSQL server on 127.0.0.1:`port`, as its
// superuser.
RecordStoreSettings PostgreSqlStore(int port, const std::string& database);

std::string Utf8(const QString& text);

}  // namespace vireo::test
