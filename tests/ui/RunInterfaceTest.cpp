/*
 * Exercises RunMainForm, which blocks until the main window has closed, and checks what can end
 * it: the right password, CloseConfirmed, or a termination signal, even one raised while a prompt
 * or error box is open. Because the call blocks, each test first registers its steps through
 * WhenShown or WhenModal. Those steps run while the window or box is up and record what they saw
 * in locals, which are checked after RunMainForm returns.
 */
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

// The NUL is appended separately because building a std::string from a C string stops at the first
// NUL.
const std::string kRequest = std::string("<PoliceRequest/>") + '\0';

using Handler = void (*)(int);

// A null new action makes sigaction report the current handler without changing it.
Handler CurrentHandler(int signal) {
  struct sigaction current = {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

class RunInterfaceTest : public UiTest {
 protected:
  // What the window looked like while it was shown.
  struct Seen {
    bool shown = false;
    QString title;
    // Stays 0 if the program was not listening when the window appeared.
    std::uint16_t port = 0;
  };

  // Records the shown window of `program`, then runs `then` on it.
  void WhenShown(Seen& seen, const Program& program, std::function<void(TMainForm&)> then) {
    // `seen` and `program` are captured by reference, so both must outlive the RunMainForm call
    // that follows.
    WhenModal<TMainForm>([&seen, &program, then = std::move(then)](TMainForm& form) {
      seen.shown = true;
      seen.title = form.windowTitle();
      // Filled in before `then` runs, because `then` may already connect to this port.
      if (program.Listening()) seen.port = program.TCPServer().Port();
      then(form);
    });
  }

  // Returns void because ASSERT_EQ needs that; raise() comes back only after the handler has run.
  static void EndWith(int signal) { ASSERT_EQ(raise(signal), 0); }
};

TEST_F(RunInterfaceTest, ShowsTheWindowUntilTheRightPasswordClosesIt) {
  Seen seen;
  std::string reply;
  WhenShown(seen, program(), [&](TMainForm& form) {
    reply = Exchange(seen.port, kRequest);
    // Registered before the Exit action is triggered, since that is what opens the prompt.
    WhenModal<TCheckPasswordForm>([](TCheckPasswordForm& prompt) {
      prompt.edtPswd->setText(QString::fromLatin1(kPassword));
      prompt.btnOK->click();
    });
    form.ExitAction->trigger();
  });
  RunMainForm(TestApp(), program());

  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, QStringLiteral(u"青岚Vireo公安接口"));
  EXPECT_NE(reply.find("<PoliceResponse><Guest>"), std::string::npos);
  // Released with the window: the listener is gone.
  ASSERT_NE(seen.port, 0);
  // Port 0 would fail to connect whatever the program did, hence the check before this one.
  EXPECT_THROW(TcpClient client(seen.port), std::system_error);
}

// Every mode's program gets its own window, serving on its port.
TEST_F(RunInterfaceTest, ShowsTheWindowOfTheProgramsMode) {
  const struct {
    int mode;
    const char16_t* title;
  } cases[] = {{kModePolice, u"青岚Vireo公安接口"},
               {kModeDoorlock, u"青岚Vireo门锁接口"},
               {kModeMember, u"青岚Vireo会员卡接口"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto program = MakeProgram(c.mode);
    Seen seen;
    WhenShown(seen, *program, [](TMainForm& form) { form.CloseConfirmed(); });
    RunMainForm(TestApp(), *program);
    EXPECT_EQ(seen.title, QString::fromUtf16(c.title));
    EXPECT_NE(seen.port, 0);
    EXPECT_FALSE(program->Listening());
  }
}

TEST_F(RunInterfaceTest, TerminationSignalClosesWithoutPassword) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // Taken before the run, so the comparison below shows that RunMainForm put the earlier handler
    // back.
    const Handler before = CurrentHandler(signal);
    Seen seen;
    WhenShown(seen, program(), [signal](TMainForm&) { EndWith(signal); });
    RunMainForm(TestApp(), program());
    EXPECT_TRUE(seen.shown);
    EXPECT_THROW(TcpClient client(seen.port), std::system_error);
    EXPECT_EQ(CurrentHandler(signal), before);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RunInterfaceTest, TerminationSignalClosesAnOpenPasswordPrompt) {
  Seen seen;
  bool prompted = false;
  WhenShown(seen, program(), [&](TMainForm& form) {
    WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm&) {
      prompted = true;
      EndWith(SIGTERM);
    });
    form.ExitAction->trigger();
  });
  RunMainForm(TestApp(), program());
  EXPECT_TRUE(prompted);
  // Null only if both the prompt and the window beneath it have stopped being modal.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(RunInterfaceTest, TerminationSignalDuringTheStartErrorEndsWithoutTheWindow) {
  Listener occupant([] { return std::unique_ptr<MessageHandler>(); });
  // Port 0 lets the system pick a free port; pointing the program at that same port makes its own
  // listen fail.
  occupant.Start(0);
  program().SysOption().PolicePortNo = occupant.Port();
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
  RunMainForm(TestApp(), program());
  EXPECT_TRUE(errorShown);
}

}  // namespace
}  // namespace vireo::test
