/*
 * Checks the administrator password prompt and the dialog that changes the password. Both work on
 * the fixture's `sysOption_`, which decides whether an entry is right and writes a new password to
 * the ini file. Most tests show a dialog without a modal loop, press OK and then look at its
 * visibility and the caught messages; those for CheckAdminPassword and ChangeAdminPassword
 * register an answer first, since these calls wait for the dialog. What would hold after a restart
 * is read through a second TSysOption.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <optional>

#include "UiTestSupport.h"
#include "host/Host.h"
#include "settings/SysOption.h"
#include "text/QtText.h"
#include "text/Text.h"
#include "ui/ChangePasswordForm.h"
#include "ui/CheckPasswordForm.h"

namespace vireo::test {
namespace {

// sendEvent() delivers the key before it returns. A key that the edit does not use itself is
// passed on to its parent, which is how Enter and Esc get from the edit to the dialog.
void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

// The next widget that the Tab key reaches.
QWidget* NextTabStop(QWidget* widget) {
  // The chain is a ring and also holds labels and other widgets without Tab focus, which are
  // skipped. Coming back to the start ends the search, with null as the answer.
  for (QWidget* next = widget->nextInFocusChain(); next != widget; next = next->nextInFocusChain())
    if ((next->focusPolicy() & Qt::TabFocus) != 0) return next;
  return nullptr;
}

// The password is put in as it stands, so Chinese text has to be given as GBK bytes.
std::string IniWithPassword(const std::string& password) {
  return "[SysOption]\r\nPassword=" + password + "\r\n";
}

class PasswordFormsTest : public UiTest {
 protected:
  // The settings as the next start of the program would load them.
  bool AcceptedAfterRestart(const std::string& entry) const {
    // Loads the file into a new object, so a password in force only in `sysOption_` is not
    // accepted here.
    TSysOption reloaded(IniFile(), std::string());
    reloaded.Load();
    return reloaded.IsPassword(entry);
  }
  // A change dialog, shown, with the two entries typed and OK pressed; no message before it.
  std::unique_ptr<TChangePasswordForm> SubmitChange(const QString& entry,
                                                    const QString& confirmation) {
    messages_.clear();
    // The dialog is shown without a modal loop, so the click returns once OK has been handled, and
    // the caller gets the dialog back still open or closed to examine.
    auto change = std::make_unique<TChangePasswordForm>(nullptr, *sysOption_);
    change->show();
    change->edtPswd->setText(entry);
    change->edtConfirmPswd->setText(confirmation);
    change->btnOK->click();
    return change;
  }
  // The one message box shown since, with the program's caption.
  void ExpectOnlyMessage(const QString& text, MessageIcon icon) const {
    // A failed ASSERT leaves only this helper, which keeps messages_[0] from being read in an
    // empty list; the calling test carries on.
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text, text);
    EXPECT_EQ(messages_[0].caption, QStringLiteral(u"提示"));
    EXPECT_EQ(messages_[0].icon, icon);
  }
  // Makes every write of the settings fail: the folder of the file is a plain file.
  void MakeSettingsUnwritable() {
    WriteFileBytes(dir_ / "blocker", "");
    // Replaces the settings object, so a dialog must be created after this call; one made earlier
    // would refer to the old object. The initial password given here keeps kPassword valid
    // although there is no file to load.
    sysOption_ =
        std::make_unique<TSysOption>(dir_ / "blocker" / "Option.ini", std::string(kPassword));
    sysOption_->Load();
  }
};

TEST_F(PasswordFormsTest, PromptIsLaidOutAsDesigned) {
  TCheckPasswordForm prompt(nullptr, *sysOption_);
  EXPECT_EQ(prompt.windowTitle(), QStringLiteral(u"请输入管理员密码"));
  EXPECT_EQ(prompt.size(), QSize(306, 140));
  EXPECT_EQ(prompt.minimumSize(), prompt.maximumSize());
  EXPECT_EQ(prompt.Label1->text(), QStringLiteral(u"密码："));
  EXPECT_EQ(prompt.edtPswd->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(prompt.edtPswd->text().isEmpty());
  EXPECT_EQ(prompt.btnOK->text(), QStringLiteral(u"确定"));
  EXPECT_TRUE(prompt.btnOK->isDefault());
  EXPECT_EQ(prompt.btnCancel->text(), QStringLiteral(u"取消"));
  EXPECT_EQ(prompt.Image1->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(NextTabStop(prompt.edtPswd), prompt.btnOK);
  EXPECT_EQ(NextTabStop(prompt.btnOK), prompt.btnCancel);
}

TEST_F(PasswordFormsTest, PromptComparesTheTrimmedEntryExactly) {
  static const struct {
    const char* stored;
    const char16_t* entry;
    bool accepted;
  } cases[] = {
      {"Secret", u"Secret", true},
      {"Secret", u" \tSecret\r\n ", true},
      {"Secret", u"secret", false},
      {"Secret", u"", false},
      {"Secret", u"Sec ret", false},
      {"", u"", true},
      {"", u"   ", true},
      {"", u"Secret", false},
      {"a b", u" a b ", true},
      {"\xC3\xDC\xC2\xEB", u"密码", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.stored << " / " << QString::fromUtf16(c.entry).toStdString());
    LoadSettings(IniWithPassword(c.stored));
    messages_.clear();
    TCheckPasswordForm prompt(nullptr, *sysOption_);
    prompt.show();
    prompt.edtPswd->setText(QString::fromUtf16(c.entry));
    prompt.btnOK->click();
    // Only a right entry closes the prompt; a wrong one leaves it open with exactly one message.
    EXPECT_EQ(prompt.isVisible(), !c.accepted);
    EXPECT_EQ(prompt.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(messages_.size(), c.accepted ? 0U : 1U);
  }
}

// Without any password every entry is refused: the refusal says why and how to set one.
TEST_F(PasswordFormsTest, RefusalSaysWhenNoPasswordIsSet) {
  const QString noPassword = QStringFromGbk(NoPasswordNotice(dir_.Path()));
  const QString initialFile = QString::fromStdString((dir_ / "InitialPassword.ini").string());
  EXPECT_TRUE(noPassword.startsWith(QStringLiteral(u"未设置管理员密码"))) << Utf8(noPassword);
  EXPECT_TRUE(noPassword.contains(initialFile)) << Utf8(noPassword);
  static const struct {
    const char* ini;
    std::optional<std::string> initial;
    bool hasPassword;
  } cases[] = {
      {"[SysOption]\r\nPolicePortNo=0\r\n", std::nullopt, false},
      {"[SysOption]\r\nPolicePortNo=0\r\n", "harbex", true},
      {"[SysOption]\r\nPassword=Secret\r\n", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteFileBytes(IniFile(), c.ini);
    // Built by hand because the initial password is a constructor argument that differs from row
    // to row.
    sysOption_ = std::make_unique<TSysOption>(IniFile(), c.initial);
    sysOption_->Load();
    // Both entries are wrong in each row, so the prompt always refuses and only the wording of the
    // refusal depends on whether a password exists.
    for (const char16_t* entry : {u"", u"wrong"}) {
      messages_.clear();
      TCheckPasswordForm prompt(nullptr, *sysOption_);
      prompt.show();
      prompt.edtPswd->setText(QString::fromUtf16(entry));
      prompt.btnOK->click();
      EXPECT_TRUE(prompt.isVisible());
      ASSERT_EQ(messages_.size(), 1U);
      EXPECT_EQ(messages_[0].text, c.hasPassword ? QStringLiteral(u"密码错误 ！") : noPassword);
      EXPECT_EQ(messages_[0].caption, QStringLiteral(u"提示"));
      EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
    }
  }
}

TEST_F(PasswordFormsTest, CheckAdminPasswordAnswersByHowThePromptClosed) {
  static const struct {
    const char* how;
    std::function<void(TCheckPasswordForm&)> answer;
    bool result;
  } cases[] = {
      {"Enter after the password",
       [](TCheckPasswordForm& prompt) {
         prompt.edtPswd->setText(QString::fromLatin1(kPassword));
         // Enter in the edit has to act as OK, so this row also covers the dialog's default
         // button.
         PressKey(prompt.edtPswd, Qt::Key_Return);
       },
       true},
      {"Esc", [](TCheckPasswordForm& prompt) { PressKey(prompt.edtPswd, Qt::Key_Escape); }, false},
      {"Cancel after the password",
       [](TCheckPasswordForm& prompt) {
         prompt.edtPswd->setText(QString::fromLatin1(kPassword));
         prompt.btnCancel->click();
       },
       false},
      {"close box", [](TCheckPasswordForm& prompt) { prompt.close(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The answer must be waiting before the call, as CheckAdminPassword() returns only when the
    // prompt has closed.
    WhenModal<TCheckPasswordForm>(c.answer);
    EXPECT_EQ(CheckAdminPassword(nullptr, *sysOption_), c.result);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PasswordFormsTest, ChangeDialogIsLaidOutAsDesigned) {
  TChangePasswordForm change(nullptr, *sysOption_);
  EXPECT_EQ(change.windowTitle(), QStringLiteral(u"更改管理员密码"));
  EXPECT_EQ(change.size(), QSize(346, 163));
  EXPECT_EQ(change.minimumSize(), change.maximumSize());
  EXPECT_EQ(change.Label1->text(), QStringLiteral(u"新密码："));
  EXPECT_EQ(change.Label2->text(), QStringLiteral(u"新密码确认："));
  EXPECT_EQ(change.edtPswd->echoMode(), QLineEdit::Password);
  EXPECT_EQ(change.edtConfirmPswd->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(change.btnOK->isDefault());
  EXPECT_EQ(change.Image1->pixmap().size(), QSize(48, 48));
  EXPECT_EQ(NextTabStop(change.edtPswd), change.edtConfirmPswd);
  EXPECT_EQ(NextTabStop(change.edtConfirmPswd), change.btnOK);
  EXPECT_EQ(NextTabStop(change.btnOK), change.btnCancel);
}

TEST_F(PasswordFormsTest, DifferentEntriesAreRefusedAndNothingChanges) {
  const std::string before = ReadFileBytes(IniFile());
  // The entries differ only in the case of the last letter, so the comparison must be exact. Both
  // edits keep their text for correction.
  const auto change = SubmitChange(QStringLiteral("abc"), QStringLiteral("abC"));
  ExpectOnlyMessage(QStringLiteral(u"您两次输入的密码不一致，请重新输入！"), MessageIcon::Error);
  EXPECT_TRUE(change->isVisible());
  EXPECT_EQ(change->edtPswd->text(), QStringLiteral("abc"));
  EXPECT_EQ(change->edtConfirmPswd->text(), QStringLiteral("abC"));
  EXPECT_TRUE(sysOption_->IsPassword(std::string(kPassword)));
  EXPECT_EQ(ReadFileBytes(IniFile()), before);
}

TEST_F(PasswordFormsTest, AgreeingEntriesBecomeThePasswordAlsoAfterARestart) {
  static const struct {
    const char16_t* entry;
    const char16_t* confirmation;
    const char* password;  // GBK
  } cases[] = {
      {u"new", u"new  ", "new"},
      {u" 新密码 ", u"新密码", "\xD0\xC2\xC3\xDC\xC2\xEB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    // Brings back the default password, since the round before has replaced it and each round
    // checks that the old one stops working.
    LoadSettings(DefaultIni());
    const auto change =
        SubmitChange(QString::fromUtf16(c.entry), QString::fromUtf16(c.confirmation));
    ExpectOnlyMessage(QStringLiteral(u"管理员密码更改成功！"), MessageIcon::Information);
    EXPECT_FALSE(change->isVisible());
    EXPECT_EQ(change->result(), QDialog::Accepted);

    EXPECT_TRUE(sysOption_->IsPassword(c.password));
    EXPECT_TRUE(AcceptedAfterRestart(c.password));
    EXPECT_FALSE(AcceptedAfterRestart(std::string(kPassword)));
    const std::string file = ReadFileBytes(IniFile());
    EXPECT_EQ(file.find("Password=" + std::string(kPassword)), std::string::npos);
    // The file is accepted for the new password above, yet must not contain it as readable text;
    // the old one must be gone from its key too.
    EXPECT_EQ(file.find(c.password), std::string::npos);
  }
}

// An empty password would open the guarded commands to anyone: a new password that is empty once
// trimmed is refused, whatever the confirmation holds, and nothing is saved.
TEST_F(PasswordFormsTest, EmptyNewPasswordIsRefusedAndNothingChanges) {
  static const struct {
    const char16_t* entry;
    const char16_t* confirmation;
  } cases[] = {
      {u"", u""},
      {u" \t", u""},
      {u"\r\n", u" "},
      {u"", u"abc"},
  };
  // Taken once for all rows, as no row may change the file.
  const std::string before = ReadFileBytes(IniFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(QString::fromUtf16(c.entry) + QStringLiteral("/") +
                      QString::fromUtf16(c.confirmation)));
    const auto change =
        SubmitChange(QString::fromUtf16(c.entry), QString::fromUtf16(c.confirmation));
    ExpectOnlyMessage(QStringLiteral(u"新密码不能为空，请输入新密码并在下一栏再输入一次！"),
                      MessageIcon::Error);
    EXPECT_TRUE(change->isVisible());
    EXPECT_EQ(change->edtPswd->text(), QString::fromUtf16(c.entry));
    EXPECT_EQ(change->edtConfirmPswd->text(), QString::fromUtf16(c.confirmation));
    // The focus goes where the missing password is to be typed.
    change->edtConfirmPswd->setFocus();
    // The second OK starts from the confirmation edit, so the focus really has to move. It causes
    // one more message, which the next SubmitChange() clears. focusWidget() asks the dialog for
    // its own focus child, so its window need not be active.
    change->btnOK->click();
    EXPECT_EQ(change->focusWidget(), change->edtPswd);
    EXPECT_TRUE(sysOption_->IsPassword(std::string(kPassword)));
    EXPECT_EQ(ReadFileBytes(IniFile()), before);
  }
}

TEST_F(PasswordFormsTest, FailedSaveIsShownAndTheDialogStaysOpen) {
  using std::filesystem::perms;
  // Not static, unlike the other tables, because the functions capture `this` and must belong to
  // the running test.
  const struct {
    const char* what;
    std::function<void()> prepare;
  } cases[] = {
      {"folder is a file", [this] { MakeSettingsUnwritable(); }},
      // The file itself may be written, but its new content can only come in through the folder.
      {"folder without write permission",
       [this] {
         std::filesystem::permissions(dir_.Path(), perms::owner_read | perms::owner_exec);
       }},
  };
  QApplication::setApplicationName(QStringLiteral(u"青岚Vireo公安接口"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before prepare(), which takes away the means to write the settings or swaps the
    // settings object.
    LoadSettings(DefaultIni());
    messages_.clear();
    c.prepare();
    const std::string before = ReadFileBytes(IniFile());
    {
      // Permission bits do not hold back root, so without this scope the second row could save
      // after all. It ends before the permissions are restored below.
      const UnprivilegedScope user(dir_.Path());
      TChangePasswordForm change(nullptr, *sysOption_);
      change.show();
      change.edtPswd->setText(QStringLiteral("new"));
      change.edtConfirmPswd->setText(QStringLiteral("new"));
      change.btnOK->click();
      ASSERT_EQ(messages_.size(), 1U);
      // The path is taken from the settings object because the first row uses a file below
      // "blocker" and the second the usual one.
      EXPECT_EQ(messages_[0].text, QStringLiteral("Unable to write to ") +
                                       QString::fromStdString(sysOption_->FileName.string()));
      EXPECT_EQ(messages_[0].caption, QStringLiteral(u"青岚Vireo公安接口"));
      EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
      EXPECT_TRUE(change.isVisible());
      // In force for the running program all the same.
      EXPECT_TRUE(sysOption_->IsPassword("new"));
    }
    // Gives the owner full rights again, so that the folder can be written to and cleared
    // afterwards.
    std::filesystem::permissions(dir_.Path(), perms::owner_all);
    EXPECT_EQ(ReadFileBytes(IniFile()), before);
    // The new password was in force only in memory; a fresh load from the untouched file still
    // knows the old one.
    EXPECT_TRUE(AcceptedAfterRestart(std::string(kPassword)));
  }
}

TEST_F(PasswordFormsTest, ChangeAdminPasswordShowsTheDialogModally) {
  // Enter in the second edit must act as OK and save "next".
  WhenModal<TChangePasswordForm>([](TChangePasswordForm& change) {
    change.edtPswd->setText(QStringLiteral("next"));
    change.edtConfirmPswd->setText(QStringLiteral("next"));
    PressKey(change.edtConfirmPswd, Qt::Key_Return);
  });
  ChangeAdminPassword(nullptr, *sysOption_);
  EXPECT_TRUE(AcceptedAfterRestart("next"));

  // The same steps ended with Esc must save nothing, so "next" from the first run is still the
  // password after a restart.
  WhenModal<TChangePasswordForm>([](TChangePasswordForm& change) {
    change.edtPswd->setText(QStringLiteral("other"));
    change.edtConfirmPswd->setText(QStringLiteral("other"));
    PressKey(change.edtConfirmPswd, Qt::Key_Escape);
  });
  ChangeAdminPassword(nullptr, *sysOption_);
  EXPECT_TRUE(AcceptedAfterRestart("next"));
}

}  // namespace
}  // namespace vireo::test
