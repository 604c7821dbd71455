#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <system_error>

#include "FakeDoorlock.h"
#include "FakeMember.h"
#include "TcpClient.h"
#include "UiTestSupport.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "net/Listener.h"
#include "settings/SysOption.h"
#include "ui/Application.h"
#include "ui/CheckPasswordForm.h"
#include "ui/MainForm.h"
#include "ui/RunInterface.h"

namespace vireo::test {
namespace {

const std::string kRequest = std::string("<PoliceRequest/>") + '\0';

using Handler = void (*)(int);

Handler CurrentHandler(int signal) {
  struct sigaction current = {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

class RunInterfaceTest : public UiTest {
 protected:
  // What the window looked like while it was shown.
  // The device slots, as the window saw them.
  struct Slots {
    TBasePolice* police = nullptr;
    TBaseDoorlock* doorlock = nullptr;
    TBaseMember* member = nullptr;
    bool operator==(const Slots&) const = default;
    friend void PrintTo(const Slots& devices, std::ostream* out) {
      *out << "{police " << devices.police << ", door lock " << devices.doorlock << ", member "
           << devices.member << "}";
    }
  };
  struct Seen {
    bool shown = false;
    int mode = 0;
    Slots devices;
    QString title;
    std::uint16_t port = 0;
  };

  // Records the shown window, then runs `then` on it.
  void WhenShown(Seen& seen, std::function<void(TMainForm&)> then) {
    WhenModal<TMainForm>([&seen, then = std::move(then)](TMainForm& form) {
      seen.shown = true;
      seen.mode = InterfaceMode;
      seen.devices = {PoliceDevice, DoorlockDevice, MemberDevice};
      seen.title = form.windowTitle();
      EXPECT_EQ(MainForm, &form);
      if (form.TCPServer != nullptr && form.TCPServer->Active()) seen.port = form.TCPServer->Port();
      then(form);
    });
  }

  static void EndWith(int signal) { ASSERT_EQ(raise(signal), 0); }
};

TEST_F(RunInterfaceTest, ShowsTheWindowUntilTheRightPasswordClosesIt) {
  Seen seen;
  std::string reply;
  WhenShown(seen, [&](TMainForm& form) {
    reply = Exchange(seen.port, kRequest);
    WhenModal<TCheckPasswordForm>([](TCheckPasswordForm& prompt) {
      prompt.edtPswd->setText(QString::fromLatin1(kPassword));
      prompt.btnOK->click();
    });
    form.ExitAction->trigger();
  });
  RunInterface(TestApp(), &police_);

  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.mode, kModePolice);
  EXPECT_EQ(seen.devices, (Slots{&police_, nullptr, nullptr}));
  EXPECT_EQ(seen.title, QStringLiteral(u"青岚Vireo公安接口"));
  EXPECT_NE(reply.find("<PoliceResponse><Guest>"), std::string::npos);
  EXPECT_EQ(MainForm, nullptr);
  // Released with the window: the listener is gone.
  ASSERT_NE(seen.port, 0);
  EXPECT_THROW(TcpClient client(seen.port), std::system_error);
}

// Each entry sets its mode and puts its device in the slot of that mode, the others staying
// empty; a null device leaves what the slot held.
TEST_F(RunInterfaceTest, EachEntrySetsItsModeAndFillsOnlyItsOwnSlot) {
  FakeDoorlock doorlock;
  FakeMember member;
  const struct {
    std::function<void(QApplication&, bool withDevice)> entry;
    int mode;
    const char16_t* title;
    Slots filled;
  } cases[] = {
      {[&](QApplication& app, bool with) { RunInterface(app, with ? &police_ : nullptr); },
       kModePolice,
       u"青岚Vireo公安接口",
       {&police_, nullptr, nullptr}},
      {[&](QApplication& app, bool with) { RunDoorlockInterface(app, with ? &doorlock : nullptr); },
       kModeDoorlock,
       u"青岚Vireo门锁接口",
       {nullptr, &doorlock, nullptr}},
      {[&](QApplication& app, bool with) { RunMemberInterface(app, with ? &member : nullptr); },
       kModeMember,
       u"青岚Vireo会员卡接口",
       {nullptr, nullptr, &member}},
  };
  for (const auto& c : cases) {
    for (const bool withDevice : {true, false}) {
      SCOPED_TRACE(std::to_string(c.mode) + (withDevice ? " with its device" : " with none"));
      // Empty slots for a device handed over; for none, the device in its slot already.
      const Slots before = withDevice ? Slots{} : c.filled;
      PoliceDevice = before.police;
      DoorlockDevice = before.doorlock;
      MemberDevice = before.member;
      Seen seen;
      WhenShown(seen, [](TMainForm& form) { form.CloseConfirmed(); });
      c.entry(TestApp(), withDevice);
      EXPECT_EQ(seen.mode, c.mode);
      EXPECT_EQ(seen.title, QString::fromUtf16(c.title));
      EXPECT_EQ(seen.devices, c.filled);
      EXPECT_NE(seen.port, 0);
    }
  }
  DoorlockDevice = nullptr;
  MemberDevice = nullptr;
}

TEST_F(RunInterfaceTest, TerminationSignalClosesWithoutPassword) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const Handler before = CurrentHandler(signal);
    Seen seen;
    WhenShown(seen, [signal](TMainForm&) { EndWith(signal); });
    RunInterface(TestApp(), &police_);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_THROW(TcpClient client(seen.port), std::system_error);
    EXPECT_EQ(CurrentHandler(signal), before);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RunInterfaceTest, TerminationSignalClosesAnOpenPasswordPrompt) {
  Seen seen;
  bool prompted = false;
  WhenShown(seen, [&](TMainForm& form) {
    WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm&) {
      prompted = true;
      EndWith(SIGTERM);
    });
    form.ExitAction->trigger();
  });
  RunInterface(TestApp(), &police_);
  EXPECT_TRUE(prompted);
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(RunInterfaceTest, TerminationSignalDuringTheStartErrorEndsWithoutTheWindow) {
  Listener occupant([] { return std::unique_ptr<MessageHandler>(); });
  occupant.Start(0);
  SysOption->PolicePortNo = occupant.Port();
  // The real error box this time: it is open while the window is being made.
  SetMessageBoxHook({});
  bool errorShown = false;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    errorShown = true;
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EndWith(SIGTERM);
  });
  // Were the window shown now, nothing would close it but the fixture's watchdog, which
  // fails the test.
  RunInterface(TestApp(), &police_);
  EXPECT_TRUE(errorShown);
  EXPECT_EQ(MainForm, nullptr);
}

}  // namespace
}  // namespace vireo::test
