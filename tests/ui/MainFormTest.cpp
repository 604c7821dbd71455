// The main window's start, stop, menus and dialogs in every mode. One file above the usual size:
// its cases share the fixture of a window on a fresh data folder, and split they would each
// repeat it.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "LogEntries.h"
#include "TcpClient.h"
#include "UiTestSupport.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "net/Listener.h"
#include "settings/SysOption.h"
#include "text/QtText.h"
#include "text/Text.h"
#include "ui/AboutForm.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"
#include "ui/MainForm.h"

namespace vireo::test {
namespace {

// Drives a TMainForm over a program built by the fixture and checks the widgets, the log and what
// the listener answers over TCP. The window's constructor already starts the listener, so a case
// prepares settings and devices first, then the program, then the window. Message boxes are
// collected in messages_, while modal forms are answered by callbacks that must be registered
// through WhenModal before the command that opens them. Request and reply both end in a zero byte,
// appended as a char because a string built from a plain literal stops before it.
const std::string kRequest = std::string("<PoliceRequest/>") + '\0';

// GuestToXml yields GBK, but the police reply is compared as UTF-8, so the guest is converted
// before it is wrapped.
std::string SampleReply() {
  return "<PoliceResponse>" + Utf8FromGbk(GuestToXml(SampleGuest())) + "</PoliceResponse>" + '\0';
}

const QString kPoliceTitle = QStringLiteral(u"青岚Vireo公安接口");
const QString kPoliceStartLine = QStringLiteral(u"公安接口监听服务器已经启动...");
// The fixture's Option.ini has no AllowedClients.
const QString kProtectedModeLine = QStringLiteral(
    u"Option.ini 中没有 AllowedClients：只接受本机和内网地址（127.0.0.0/8、10.0.0.0/8、"
    u"172.16.0.0/12、192.168.0.0/16、169.254.0.0/16）的连接");
// The memo is compared as a whole, so the two lines are joined by one newline with none at the
// end.
const QString kPoliceStartLines = kPoliceStartLine + u'\n' + kProtectedModeLine;

// setText replaces an earlier entry, so a handler can answer the same prompt twice. The click runs
// the form's check before it returns, and the outcome can be tested on the next line.
void Answer(TCheckPasswordForm& prompt, const QString& entry) {
  prompt.edtPswd->setText(entry);
  prompt.btnOK->click();
}

// sendEvent delivers the key before it returns and straight to the given widget, whichever one has
// the focus.
void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// While the object lives the C library speaks Chinese in UTF-8, as under a Chinese locale.
class ChineseSystemMessages {
 public:
  // A null locale only asks for the current one. The returned text may be overwritten by the next
  // setlocale, so it is copied into strings before the body changes anything.
  ChineseSystemMessages()
      : ctype_(std::setlocale(LC_CTYPE, nullptr)), messages_(std::setlocale(LC_MESSAGES, nullptr)) {
    if (const char* language = std::getenv("LANGUAGE")) language_ = language;
    setenv("LANGUAGE", "zh_CN", 1);
    // LANGUAGE chooses the translation but is ignored while the message locale is plain "C", so
    // LC_MESSAGES has to change too. LC_CTYPE decides the encoding in which the translated text
    // arrives.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  ~ChineseSystemMessages() {
    // An empty optional means the variable was not set at all, which differs from set but empty,
    // so it is removed again instead of being written back as "".
    if (language_)
      setenv("LANGUAGE", language_->c_str(), 1);
    else
      unsetenv("LANGUAGE");
    std::setlocale(LC_CTYPE, ctype_.c_str());
    std::setlocale(LC_MESSAGES, messages_.c_str());
  }
  // A copy would restore the locale a second time, at the end of its own life.
  ChineseSystemMessages(const ChineseSystemMessages&) = delete;
  ChineseSystemMessages& operator=(const ChineseSystemMessages&) = delete;

 private:
  std::string ctype_;
  std::string messages_;
  std::optional<std::string> language_;
};

class MainFormTest : public UiTest {
 protected:
  // The window lives on the heap so that a case can destroy it while the fixture's program goes
  // on. It is shown here because the cases using it check isVisible and close it.
  std::unique_ptr<TMainForm> Open() {
    auto form = std::make_unique<TMainForm>(program());
    form->show();
    return form;
  }
};

TEST_F(MainFormTest, TitleAndStartLineFollowTheMode) {
  static const struct {
    int mode;
    const char16_t* title;
    const char16_t* startLine;
  } cases[] = {
      {kModeDoorlock, u"青岚Vireo门锁接口", u"门锁接口监听服务器已经启动..."},
      {kModePolice, u"青岚Vireo公安接口", u"公安接口监听服务器已经启动..."},
      {kModeMember, u"青岚Vireo会员卡接口", u"会员卡接口监听服务器已经启动..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto program = MakeProgram(c.mode);
    // Declared after the program it refers to, so each round destroys the window first and the
    // next mode starts with a new pair.
    TMainForm form(*program);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf16(c.title));
    EXPECT_EQ(QApplication::applicationName(), QString::fromUtf16(c.title));
    EXPECT_EQ(form.InfoMemo->toPlainText(),
              QString::fromUtf16(c.startLine) + u'\n' + kProtectedModeLine);
    EXPECT_TRUE(program->Listening());
  }
  EXPECT_TRUE(messages_.empty());
}

// After the start line, the window and the log say which clients the listener lets in.
TEST_F(MainFormTest, TheStartSaysWhichClientsAreLetIn) {
  const struct {
    const char* key;  // the AllowedClients line of [SysOption], if any
    QString line;
  } cases[] = {
      {"", kProtectedModeLine},
      {"AllowedClients=\r\n", QStringLiteral(u"AllowedClients 为空：接受任何地址的连接")},
      {"AllowedClients= 10.0.0.0/8, 192.168.1.20 \r\n",
       QStringLiteral(u"只接受 AllowedClients 所列地址的连接：10.0.0.0/8, 192.168.1.20")},
  };
  // A missing key and an empty one are opposites: without the key only local and private addresses
  // get in, with an empty value any address does. In the third case the blanks around the whole
  // value are dropped, while the one after the comma stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string ini = DefaultIni();
    // The key goes right behind the first line break, which puts it under the file's first line.
    // The empty key of the first case leaves the text unchanged.
    ini.insert(ini.find("\r\n") + 2, c.key);
    LoadSettings(ini);
    const auto program = MakeProgram(kModePolice);
    const TMainForm form(*program);
    EXPECT_EQ(form.InfoMemo->toPlainText(), kPoliceStartLine + u'\n' + c.line);
    const std::vector<std::string> entries = LogEntries(log_->FileName());
    ASSERT_FALSE(entries.empty());
    // The line about the clients must be the last one logged. The log holds GBK, so the expected
    // text is converted instead of the entry.
    EXPECT_EQ(entries.back(), GbkFromUnicode(c.line.toStdU16String()));
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MainFormTest, IsDesignedAsTheProgramsWindow) {
  TMainForm form(program());
  EXPECT_EQ(form.size(), QSize(873, 500));
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_FALSE(form.InfoMemo->isReadOnly());
  EXPECT_EQ(form.ToolBar->height(), 25);
  for (QAction* action :
       {form.OptionAction, form.ChangePasswordAction, form.AboutAction, form.ExitAction})
    EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
  EXPECT_TRUE(form.TestAction->icon().isNull());
  // findChildren also looks below the direct children, so the parent check makes sure that no
  // action is nested deeper.
  for (QAction* action : form.ActionList->findChildren<QAction*>())
    EXPECT_EQ(action->parent(), form.ActionList);
  EXPECT_EQ(form.ActionList->findChildren<QAction*>().size(), 5);
}

TEST_F(MainFormTest, MenuTreeHasTheCaptionsInOrder) {
  struct Item {
    const char* name;
    const char16_t* caption;
  };
  struct Menu {
    const char* name;
    const char16_t* caption;
    std::vector<Item> items;
  };
  const std::vector<Menu> expected = {
      {"FileMenu", u"文件(&F)", {{"ExitMenuItem", u"退出(&X)"}}},
      {"ToolMenu",
       u"工具(&T)",
       {{"OptionMenuItem", u"选项(&O)..."},
        {"T1", u"测试(&T)"},
        {"N1", nullptr},
        {"ChangePasswordMenuItem", u"更改管理员密码(&C)"}}},
      {"HelpMenu", u"帮助(&H)", {{"AboutMenuItem", u"关于(&A)..."}}},
  };
  TMainForm form(program());
  EXPECT_EQ(form.MainMenu->objectName(), QStringLiteral("MainMenu"));
  const QList<QAction*> menus = form.MainMenu->actions();
  // The sizes are asserted, not just expected, because the loops index the lists by the expected
  // positions.
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t m = 0; m < expected.size(); ++m) {
    QMenu* menu = menus[static_cast<qsizetype>(m)]->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QString::fromLatin1(expected[m].name));
    EXPECT_EQ(menu->title(), QString::fromUtf16(expected[m].caption));
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].items.size()));
    for (std::size_t i = 0; i < expected[m].items.size(); ++i) {
      const Item& item = expected[m].items[i];
      QAction* action = items[static_cast<qsizetype>(i)];
      EXPECT_EQ(action->objectName(), QString::fromLatin1(item.name));
      // A null caption marks a separator, which is checked by its kind and not by its text.
      if (item.caption == nullptr) {
        EXPECT_TRUE(action->isSeparator()) << item.name;
      } else {
        EXPECT_EQ(action->text(), QString::fromUtf16(item.caption));
      }
    }
  }
}

TEST_F(MainFormTest, MenuItemsTakeImageAndCommandFromTheirAction) {
  TMainForm form(program());
  const std::pair<QAction*, QAction*> pairs[] = {
      {form.ExitMenuItem, form.ExitAction},
      {form.OptionMenuItem, form.OptionAction},
      {form.T1, form.TestAction},
      {form.ChangePasswordMenuItem, form.ChangePasswordAction},
      {form.AboutMenuItem, form.AboutAction}};
  // Item and action are two separate QAction objects, so equal text and icon do not yet prove that
  // the item runs the command. The triggers below do.
  for (const auto& [item, action] : pairs) {
    EXPECT_EQ(item->text(), action->text());
    EXPECT_EQ(item->icon().isNull(), action->icon().isNull());
  }
  // The test command through its menu item: the guest is shown, no password asked.
  form.T1->trigger();
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(police_->reads.load(), 1);
  // The exit command through its menu item asks for the password.
  bool asked = false;
  WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm& prompt) {
    asked = true;
    prompt.btnCancel->click();
  });
  // Without this the last check would fail whatever the prompt did, since a window that was never
  // shown is not visible.
  form.show();
  form.ExitMenuItem->trigger();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(MainFormTest, ToolBarHoldsTheButtonsInOrder) {
  TMainForm form(program());
  const QList<QAction*> actions = form.ToolBar->actions();
  ASSERT_EQ(actions.size(), 6);
  const struct {
    QAction* action;
    const char* name;
  } expected[] = {{form.OptionAction, "OptionButton"},
                  {form.ChangePasswordAction, "ChangePasswordButton"},
                  {nullptr, "ToolButton1"},
                  {form.AboutAction, "HelpButton"},
                  {nullptr, "ToolButton2"},
                  {form.ExitAction, "ExitButton"}};
  for (int i = 0; i < 6; ++i) {
    // A separator has no button, so its name sits on the action itself. For a command the name
    // belongs to the button the tool bar made for it, found through widgetForAction.
    if (expected[i].action == nullptr) {
      EXPECT_TRUE(actions[i]->isSeparator());
      EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(expected[i].name));
    } else {
      EXPECT_EQ(actions[i], expected[i].action);
      EXPECT_EQ(form.ToolBar->widgetForAction(actions[i])->objectName(),
                QString::fromLatin1(expected[i].name));
    }
  }
}

TEST_F(MainFormTest, CancelledCloseKeepsTheWindowAndTheListener) {
  auto form = Open();
  const std::uint16_t port = program().TCPServer().Port();
  const std::function<void()> ways[] = {
      [&] { form->close(); },
      [&] { PressKey(form.get(), Qt::Key_Escape); },
      [&] { form->ExitAction->trigger(); },
  };
  // The prompt handler is registered anew for each way. Counting the prompts also catches a way
  // that asks twice, and the exchange proves that the listener still serves and is not merely
  // marked as active.
  for (const auto& way : ways) {
    int prompts = 0;
    WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm& prompt) {
      ++prompts;
      PressKey(&prompt, Qt::Key_Escape);
    });
    way();
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Exchange(port, kRequest), SampleReply());
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MainFormTest, WrongPasswordKeepsThePromptAndTheRightOneCloses) {
  auto form = Open();
  const std::uint16_t port = program().TCPServer().Port();
  // The handler runs while close() is still waiting for the prompt. A wrong entry leaves the
  // prompt open, so the same handler can check the error box and then give the second answer.
  WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm& prompt) {
    Answer(prompt, QStringLiteral("secret"));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text, QStringLiteral(u"密码错误 ！"));
    EXPECT_EQ(messages_[0].caption, QStringLiteral(u"提示"));
    EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
    EXPECT_EQ(QApplication::activeModalWidget(), &prompt);
    EXPECT_EQ(prompt.focusWidget(), prompt.edtPswd);
    EXPECT_EQ(prompt.edtPswd->text(), QStringLiteral("secret"));
    // "secret" was refused and this entry is accepted: case counts, but blanks and tabs around the
    // password do not.
    Answer(prompt, QStringLiteral(" \tSecret  "));
  });
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(messages_.size(), 1U);

  form.reset();
  // Once the window is destroyed, nothing accepts connections on the port, and connecting throws.
  // The port was read at the start for this check.
  EXPECT_THROW(TcpClient client(port), std::system_error);
}

TEST_F(MainFormTest, StopLineFollowsTheStartLine) {
  TMainForm form(program());
  form.StopListener();
  EXPECT_FALSE(program().TCPServer().Active());
  EXPECT_EQ(form.InfoMemo->toPlainText(),
            kPoliceStartLines + QStringLiteral(u"\n接口监听服务器已经停止。"));
}

// A read that goes on until the test lets it end, as a reader stuck inside its library would.
class StuckPolice : public TBasePolice {
 public:
  void ShowOption() override {}
  // Waiting gives up the mutex, so the test thread can see inside_ and set released_ meanwhile.
  // The predicate covers a release that comes before the wait as well as spurious wake-ups.
  // finished_ is set with the lock held again, and the null result means no guest.
  std::unique_ptr<TGuest> ReadGuest() override {
    std::unique_lock lock(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    finished_ = true;
    return nullptr;
  }
  bool Finished() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }
  // The wait is limited to kModalWait, so a request that never reaches the device fails the case
  // instead of hanging it.
  void WaitUntilInside() {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, kModalWait, [this] { return inside_; }));
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
  bool finished_ = false;
};

TEST_F(MainFormTest, StopWithABusyWorkerReportsTheTimeoutAndAddsNoStopLine) {
  StuckPolice& stuck = Place<StuckPolice>(devices_.PoliceDevice);
  TMainForm form(program());
  TcpClient client(program().TCPServer().Port());
  client.Send(kRequest);
  // Stopping before the worker is inside the read could succeed at once, and there would be no
  // timeout to report.
  stuck.WaitUntilInside();

  // The worker may still use the device when the timeout is reported: Stop must not return
  // before the read has ended, so the device is only let go from inside the error box.
  onMessage_ = [&stuck](const MessageRequest&) { stuck.Release(); };
  // This call blocks the test thread, so the hook has to be in place beforehand. The stop times
  // out, the error box runs the hook, the read ends, and only then may the call return, which the
  // check of Finished() confirms.
  form.StopListener();
  EXPECT_TRUE(stuck.Finished());

  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
  EXPECT_FALSE(messages_[0].text.isEmpty());
  EXPECT_FALSE(program().Listening());
  EXPECT_EQ(form.InfoMemo->toPlainText(), kPoliceStartLines);
}

TEST_F(MainFormTest, TakenPortIsReportedAndTheWindowOpensWithoutListener) {
  TMainForm first(program());
  const std::uint16_t port = program().TCPServer().Port();
  const auto other = MakeProgram(kModePolice);
  other->SysOption().PolicePortNo = port;
  // The first window has already set the same application name. Clearing it shows that the second
  // one sets the name before it tries to listen, since the caption of its error box depends on
  // that.
  QApplication::setApplicationName(QString());

  auto second = std::make_unique<TMainForm>(*other);
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].caption, kPoliceTitle);
  EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
  EXPECT_FALSE(messages_[0].text.isEmpty());
  // The window keeps saying what the box said, without a start line.
  EXPECT_EQ(second->InfoMemo->toPlainText(), messages_[0].text);
  EXPECT_FALSE(other->Listening());
  EXPECT_EQ(Exchange(port, kRequest), SampleReply());

  // It closes as usual, and the first one goes on serving.
  second->show();
  WhenModal<TCheckPasswordForm>(
      [](TCheckPasswordForm& prompt) { Answer(prompt, QString::fromLatin1(kPassword)); });
  EXPECT_TRUE(second->close());
  second.reset();
  EXPECT_EQ(Exchange(port, kRequest), SampleReply());
}

TEST_F(MainFormTest, AnAllowedRangeThatDoesNotParseIsReportedLikeATakenPort) {
  // The first range is valid, but a prefix of 33 exceeds the 32 bits of an IPv4 address. One bad
  // entry is enough to keep the listener from starting, and the message quotes just that entry,
  // without the blank before it.
  program().SysOption().AllowedClients = "192.168.1.0/24, 10.0.0.0/33";
  const TMainForm form(program());
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].caption, kPoliceTitle);
  EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
  EXPECT_EQ(messages_[0].text,
            QStringLiteral(u"设置 AllowedClients 中的“10.0.0.0/33”不是有效的 IPv4 地址或地址段"));
  EXPECT_EQ(form.InfoMemo->toPlainText(), messages_[0].text);
  EXPECT_FALSE(program().Listening());
}

TEST_F(MainFormTest, SystemTextsInTheErrorBoxKeepTheirCharacters) {
  TMainForm first(program());
  const std::uint16_t port = program().TCPServer().Port();

  // The program's folder has a Chinese name and its settings a port that cannot be.
  const std::filesystem::path folder = dir_ / "青岚前台";
  std::filesystem::create_directory(folder);
  WriteFileBytes(folder / "Option.ini", "[SysOption]\r\nPolicePortNo=70000\r\n");
  // The settings are read from this folder, so the message about port 70000, above the limit of
  // 65535, has to carry the Chinese path intact.
  const auto other = MakeProgram(kModePolice, {}, {}, folder);
  { const TMainForm form(*other); }
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text,
            QStringLiteral(u"设置文件 ") +
                QString::fromStdString((folder / "Option.ini").string()) +
                QStringLiteral(u" 中的端口号 70000 无效：端口号应在 0 到 65535 之间"));

  // The port is taken, and the network layer says so in Chinese.
  other->SysOption().PolicePortNo = port;
  {
    // Declared before the window, so the Chinese texts apply while its constructor fails to
    // listen, and the old locale returns only after the window is gone.
    const ChineseSystemMessages chinese;
    const TMainForm form(*other);
  }
  ASSERT_EQ(messages_.size(), 2U);
  EXPECT_TRUE(messages_[1].text.endsWith(QStringLiteral(u"地址已在使用")))
      << Utf8(messages_[1].text);
}

TEST_F(MainFormTest, TestCommandShowsTheGuestWithoutPassword) {
  TMainForm form(program());
  form.TestAction->trigger();
  ASSERT_EQ(messages_.size(), 1U);
  // The box shows the bare guest XML decoded from GBK, without the PoliceResponse element that a
  // client receives around it.
  EXPECT_EQ(messages_[0].text, QStringFromGbk(GuestToXml(SampleGuest())));
  EXPECT_EQ(messages_[0].caption, kPoliceTitle);
  EXPECT_EQ(messages_[0].icon, MessageIcon::None);
}

// Any kind of card: the XML the front desk would get, with the kind's type code.
TEST_F(MainFormTest, TestCommandShowsAForeignGuestWithItsTypeCode) {
  police_->guest->Kind = CardKind::Foreign2023;
  police_->guest->IdCardTypeID = 93;
  police_->guest->Name = "GARCIA LOPEZ MARIA";
  police_->guest->CountryCode = "ESP";
  TMainForm form(program());
  form.TestAction->trigger();
  ASSERT_EQ(messages_.size(), 1U);
  // Both sides come from the same changed guest, so this alone would miss an error in GuestToXml.
  // The two literal checks below pin the type code and the name.
  EXPECT_EQ(messages_[0].text, QStringFromGbk(GuestToXml(*police_->guest)));
  EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("<IdCardTypeID>93</IdCardTypeID>")));
  EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("<Name>GARCIA LOPEZ MARIA</Name>")));
}

// The Test command never ends in silence: no card read, or no device at all, is said in a box.
TEST_F(MainFormTest, TestCommandWithoutGuestOrDeviceSaysWhy) {
  TMainForm form(program());
  police_->guest.reset();
  form.TestAction->trigger();
  EXPECT_EQ(police_->reads.load(), 1);
  const auto bare = MakeProgram(kModePolice);
  TMainForm withoutDevice(*bare);
  withoutDevice.TestAction->trigger();
  // The count stays at 1 because the second program has no device, and its window must not reach
  // the one belonging to the fixture.
  EXPECT_EQ(police_->reads.load(), 1);
  ASSERT_EQ(messages_.size(), 2U);
  EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral(u"没有读到身份证：")))
      << Utf8(messages_[0].text);
  EXPECT_TRUE(messages_[1].text.startsWith(QStringLiteral(u"没有设备：")))
      << Utf8(messages_[1].text);
  for (const MessageRequest& message : messages_) {
    EXPECT_EQ(message.caption, QStringLiteral(u"提示"));
    EXPECT_EQ(message.icon, MessageIcon::Error);
  }
}

TEST_F(MainFormTest, ErrorInACommandIsShownAndTheWindowStaysUsable) {
  auto form = Open();
  // The failure text is given in GBK, like the guest data, and has to appear decoded. Its box
  // carries the window's title, unlike the boxes for a missing card or device.
  police_->failure = Gbk("读卡器故障");
  form->TestAction->trigger();
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_EQ(messages_[0].text, QStringLiteral(u"读卡器故障"));
  EXPECT_EQ(messages_[0].caption, kPoliceTitle);
  EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
  EXPECT_TRUE(form->isVisible());

  police_->failure.clear();
  form->TestAction->trigger();
  ASSERT_EQ(messages_.size(), 2U);
  EXPECT_EQ(messages_[1].icon, MessageIcon::None);
}

TEST_F(MainFormTest, OptionCommandAsksThePasswordFirst) {
  static const struct {
    bool rightPassword;
    bool device;
    int showOptionCalls;
  } cases[] = {{false, true, 0}, {true, true, 1}, {false, false, 0}, {true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rightPassword << c.device);
    ModeDevices devices;
    // The pointer is taken before the devices move into the program, because afterwards this local
    // no longer holds them.
    const FakePolice* police = c.device ? &Place<FakePolice>(devices.PoliceDevice) : nullptr;
    const auto program = MakeProgram(kModePolice, std::move(devices));
    TMainForm form(*program);
    int prompts = 0;
    WhenModal<TCheckPasswordForm>([&](TCheckPasswordForm& prompt) {
      ++prompts;
      if (c.rightPassword)
        Answer(prompt, QString::fromLatin1(kPassword));
      else
        prompt.btnCancel->click();
    });
    form.OptionAction->trigger();
    // The password is asked once even when there is no device to show options for, so the prompt
    // comes before the device is looked at.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(police != nullptr ? police->showOptionCalls : 0, c.showOptionCalls);
  }
}

TEST_F(MainFormTest, ChangePasswordCommandAsksThePasswordFirst) {
  TMainForm form(program());
  WhenModal<TCheckPasswordForm>([](TCheckPasswordForm& prompt) { prompt.btnCancel->click(); });
  form.ChangePasswordAction->trigger();

  bool changeShown = false;
  // Both handlers are registered before the single trigger, since the second form opens within the
  // same command as soon as the first accepts the password.
  WhenModal<TCheckPasswordForm>(
      [](TCheckPasswordForm& prompt) { Answer(prompt, QString::fromLatin1(kPassword)); });
  WhenModal<TChangePasswordForm>([&](TChangePasswordForm& change) {
    changeShown = true;
    change.btnCancel->click();
  });
  form.ChangePasswordAction->trigger();
  EXPECT_TRUE(changeShown);
  // Cancelling the change form must leave the old password valid.
  EXPECT_TRUE(program().SysOption().IsPassword(std::string(kPassword)));
}

TEST_F(MainFormTest, AboutCommandShowsTheAboutBox) {
  TMainForm form(program());
  QString caption;
  WhenModal<TAboutForm>([&](TAboutForm& about) {
    // The title is copied while the box is open and compared after the command has returned.
    caption = about.windowTitle();
    about.btnOK->click();
  });
  form.AboutAction->trigger();
  EXPECT_EQ(caption, QStringLiteral(u"关于 ") + kPoliceTitle);
}

}  // namespace
}  // namespace vireo::test
