/*
 * Gives GUI tests one shared application object and a way to act on modal dialogs whose own event
 * loop blocks the test. An answer is registered as a polling timer before the blocking call; it
 * fires inside the dialog's loop, acts once on the matching widget and stops, and the pending list
 * lets the end of a test count those that never fired. The fixture adds fresh settings, a recorded
 * message hook and a watchdog for dialogs left open. Its devices and store can be changed until
 * the program is first asked for, which takes them over.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "host/Host.h"
#include "modes/Modes.h"
#include "settings/LogFile.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "text/Text.h"
#include "ui/Application.h"
#include "ui/MainForm.h"

namespace vireo::test {

namespace {

constexpr auto kPoll = 10ms;
// Longer than the 10 s default wait for an expected dialog, so that wait normally reports first,
// naming what is open.
constexpr auto kStuckDialog = 20s;

// Guarded pointers, because an answered timer deletes itself while its entry stays here; such an
// entry then reads as null.
std::vector<QPointer<QTimer>>& PendingAnswers() {
  static std::vector<QPointer<QTimer>> pending;
  return pending;
}

}  // namespace

// Releases the application object after the last test, as a program's main would: the
// fonts and caches behind it are released with it.
class ApplicationRelease : public ::testing::Environment {
 public:
  // Holds a reference to the caller's pointer, not the object, so that TearDown empties the very
  // variable TestApp tests.
  explicit ApplicationRelease(std::unique_ptr<Application>& application)
      : application_(application) {}
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<Application>& application_;
};

Application& TestApp() {
  // Static, like the argument array below, because Qt needs both to live as long as the
  // application object.
  static int argc = 1;
  static char name[] = "vireo_ui_test";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<Application> application;
  if (application == nullptr) {
    application = std::make_unique<Application>(argc, argv);
    ::testing::AddGlobalTestEnvironment(new ApplicationRelease(application));
  }
  return *application;
}

void CancelModalDialogs() {
  // Each pass looks up the active modal widget afresh, since closing one uncovers the next. The
  // bound ends the loop when a widget refuses to close or keeps opening others.
  for (int i = 0; i < 64; ++i) {
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr) return;
    if (auto* form = dynamic_cast<TMainForm*>(top))
      form->CloseConfirmed();
    else if (auto* dialog = dynamic_cast<QDialog*>(top))
      dialog->reject();
    else
      top->close();
  }
}

void WhenModalWidget(const std::function<bool(QWidget*)>& matches,
                     std::function<void(QWidget*)> action, std::chrono::milliseconds limit) {
  auto* timer = new QTimer(&TestApp());
  PendingAnswers().emplace_back(timer);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(kPoll);
  // Captures by value: `matches` and `action` must outlive this call, which returns before the
  // first tick.
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    QWidget* top = QApplication::activeModalWidget();
    if (top != nullptr && top->isVisible() && matches(top)) {
      // Stopped before the action runs, because the action may open a dialog with a loop of its
      // own, where a running timer would fire the same answer again.
      timer->stop();
      timer->deleteLater();
      action(top);
    } else if (clock->elapsed() > limit.count()) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the expected dialog did not show up; open now: "
                    << (top != nullptr ? top->objectName().toStdString() : "none");
      CancelModalDialogs();
    }
  });
  timer->start();
}

// Only active timers count. With three answers registered and one already given, this returns 2,
// and a second call returns 0.
int DropPendingAnswers() {
  int dropped = 0;
  for (const QPointer<QTimer>& timer : PendingAnswers()) {
    if (timer != nullptr && timer->isActive()) {
      ++dropped;
      timer->stop();
      timer->deleteLater();
    }
  }
  PendingAnswers().clear();
  return dropped;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() <= limit.count())
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(kPoll.count()));
  // Asked once more, so a condition met by the last batch of events counts even past the limit.
  // `done` therefore runs at least twice and must bear repeating.
  return done();
}

void PressEnterAndEscapeIn(const std::function<std::unique_ptr<QDialog>()>& make,
                           std::initializer_list<const char*> controls) {
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* name;
  };
  const Press presses[] = {{Qt::Key_Return, Qt::NoModifier, "Return"},
                           {Qt::Key_Enter, Qt::KeypadModifier, "keypad Enter"},
                           {Qt::Key_Escape, Qt::NoModifier, "Escape"}};
  for (const char* name : controls) {
    for (const Press& press : presses) {
      SCOPED_TRACE(std::string(press.name) + " in " + name);
      // A fresh dialog for each pair, so no key press sees the state left by another: two controls
      // make six dialogs.
      const std::unique_ptr<QDialog> dialog = make();
      dialog->show();
      dialog->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
      // A default button would be pressed by Enter from other fields of the dialog.
      for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << Utf8(button->objectName());
        EXPECT_FALSE(button->autoDefault()) << Utf8(button->objectName());
      }
      auto* control = dialog->findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(control, nullptr);
      control->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(WaitUntil([&] { return control->hasFocus(); }));
      QTest::keyClick(control, press.key, press.modifiers);
      const bool escape = press.key == Qt::Key_Escape;
      EXPECT_EQ(dialog->isVisible(), !escape);
      if (escape) {
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
      }
      const auto* line = dialog->findChild<QLabel*>(QStringLiteral("ResultLbl"));
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->text(), QString());
    }
  }
}

std::unique_ptr<TGuest> FakePolice::ReadGuest() {
  // Counted before the throw, so failed reads are included; a set `failure` wins over `guest`.
  ++reads;
  if (!failure.empty()) throw std::runtime_error(failure);
  return guest != nullptr ? std::make_unique<TGuest>(*guest) : nullptr;
}

std::string DefaultIni() {
  return "[SysOption]\r\nPassword=" + std::string(kPassword) +
         "\r\nDoorlockPortNo=0\r\nPolicePortNo=0\r\nMemberPortNo=0\r\n"
         "[DoorlockOption]\r\nPortName=COM1\r\n";
}

RecordStoreSettings PostgreSqlStore(int port, const std::string& database) {
  RecordStoreSettings settings;
  settings.Driver = "QPSQL";
  settings.Host = "127.0.0.1";
  settings.Port = port;
  settings.Database = database;
  settings.User = "vireo";
  return settings;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

void UiTest::SetUp() {
  TestApp();
  LoadSettings(DefaultIni());
  log_ = std::make_unique<TLogFile>(TLogFile::DailyFileName(dir_.Path()));
  police_ = &Place<FakePolice>(devices_.PoliceDevice);
  police_->guest = std::make_unique<TGuest>(SampleGuest());
  SetMessageBoxHook([this](const MessageRequest& request) {
    // Recorded first, so `onMessage_` already finds the request in `messages_`.
    messages_.push_back(request);
    if (onMessage_) onMessage_(request);
  });

  auto* watchdog = new QTimer();
  watchdog_.reset(watchdog);
  auto since = std::make_shared<QElapsedTimer>();
  auto last = std::make_shared<QPointer<QWidget>>();
  QObject::connect(watchdog, &QTimer::timeout, watchdog, [since, last] {
    QWidget* top = QApplication::activeModalWidget();
    // The clock restarts whenever the top dialog changes, so 20 s applies to one uninterrupted
    // stay on top: a dialog covered after 15 s starts again from zero when uncovered.
    if (top != *last) {
      *last = top;
      since->start();
    } else if (top != nullptr &&
               since->elapsed() > std::chrono::milliseconds(kStuckDialog).count()) {
      ADD_FAILURE() << "a dialog stayed open unanswered: " << top->objectName().toStdString();
      CancelModalDialogs();
    }
  });
  watchdog->start(100);
}

void UiTest::TearDown() {
  EXPECT_EQ(DropPendingAnswers(), 0) << "an expected dialog never showed up";
  watchdog_.reset();
  CancelModalDialogs();
  // The hook captures this fixture, so it must be gone before the fixture is.
  SetMessageBoxHook({});
  QApplication::setApplicationName(QString());
  program_.reset();
}

Program& UiTest::program() {
  // Moves the devices and store out, so later changes to them or to `mode_` don't reach this
  // program. `police_` still points at the fake, now owned elsewhere.
  if (program_ == nullptr) program_ = MakeProgram(mode_, std::move(devices_), std::move(store_));
  return *program_;
}

std::unique_ptr<Program> UiTest::MakeProgram(int mode, ModeDevices devices,
                                             std::unique_ptr<TDoorlockRecordManager> store,
                                             const std::filesystem::path& dir) {
  // A store of its own that is never opened unless the test gives one: the window shows it as
  // connecting, and nothing is reported at the start.
  if (store == nullptr) store = std::make_unique<TDoorlockRecordManager>(*log_);
  return std::make_unique<Program>(ProgramSetup{.Mode = mode,
                                                .Dir = dir.empty() ? dir_.Path() : dir,
                                                .Devices = std::move(devices),
                                                .Store = std::move(store)});
}

void UiTest::LoadSettings(std::string_view iniContents) {
  WriteFileBytes(IniFile(), iniContents);
  // Replaces the earlier settings objects, so references taken from them before this call dangle.
  option_ = std::make_unique<TOption>(IniFile());
  option_->Load();
  sysOption_ = std::make_unique<TSysOption>(IniFile(), std::string());
  sysOption_->Load();
}

std::vector<MessageRequest> UiTest::Prompts() const {
  std::vector<MessageRequest> prompts;
  for (const MessageRequest& message : messages_)
    if (message.caption == PromptCaption()) prompts.push_back(message);
  return prompts;
}

}  // namespace vireo::test
