/*
 * Drives the member card dialog against a FakeMember that records what it is asked to do. A test
 * sets the fake's results, clicks the dialog's buttons, then compares the recorded calls, reads
 * and writes with what the dialog shows. The dialog holds no device of its own: it works on the
 * one passed to its constructor, so two dialogs in one test add to the same record. The last test
 * comes in through the main window instead, where the program has taken over the devices and the
 * dialogs run modally.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FakeMember.h"
#include "UiTestSupport.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "text/Text.h"
#include "ui/CheckPasswordForm.h"
#include "ui/MainForm.h"
#include "ui/MemberTestForm.h"

namespace vireo::test {
namespace {

class MemberTestFormTest : public UiTest {
 protected:
  // The base set-up runs first because its values are replaced here. The fake goes in after
  // `devices_` is emptied; placed earlier, it would be lost in that reset and `device_` would
  // point at nothing valid.
  void SetUp() override {
    UiTest::SetUp();
    mode_ = kModeMember;
    devices_ = {};
    police_ = nullptr;
    device_ = &Place<FakeMember>(devices_.MemberDevice);
  }

  FakeMember* device_ = nullptr;  // in `devices_` until the program takes it
};

TEST_F(MemberTestFormTest, IsLaidOutAsDesignedInItsTabOrder) {
  TMemberTestForm form(*device_);
  EXPECT_EQ(form.windowTitle(), QStringLiteral(u"测试"));
  EXPECT_EQ(form.size(), QSize(441, 311));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.parent(), nullptr);
  // Qt's focus chain also runs through widgets that take no focus, so each entry must follow the
  // one before it directly, with not even a label between them. The combo box comes last, which
  // keeps the line edit inside it out of the comparison.
  const QWidget* const order[] = {form.OpenPortBtn,  form.ClosePortBtn, form.CardNoEdit,
                                  form.PasswordEdit, form.ReadCardBtn,  form.WriteCardBtn,
                                  form.beepBtn,      form.ChannelCmb};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    EXPECT_EQ(order[i - 1]->nextInFocusChain(), order[i]) << Utf8(order[i - 1]->objectName());
  }
  EXPECT_EQ(form.OpenPortBtn->text(), QStringLiteral(u"打开串口"));
  EXPECT_EQ(form.ClosePortBtn->text(), QStringLiteral(u"关闭串口"));
  EXPECT_EQ(form.beepBtn->text(), QStringLiteral("Beep"));
  EXPECT_EQ(form.ReadCardBtn->text(), QStringLiteral(u"读卡"));
  EXPECT_EQ(form.WriteCardBtn->text(), QStringLiteral(u"写卡"));
  EXPECT_EQ(form.Label1->text(), QStringLiteral(u"卡号"));
  EXPECT_EQ(form.Label2->text(), QStringLiteral(u"密码:"));
  EXPECT_EQ(form.Label3->text(), QStringLiteral(u"类型"));
  EXPECT_EQ(form.CardNoEdit->text(), "");
  EXPECT_EQ(form.PasswordEdit->text(), "");
  // displayText() gives what the user sees, one mask character for each one typed, so three
  // characters show as three asterisks while text() would still give "pw1".
  form.PasswordEdit->setText(QStringLiteral("pw1"));
  EXPECT_EQ(form.PasswordEdit->displayText(), QStringLiteral("***"));

  EXPECT_TRUE(form.ChannelCmb->isEditable());
  ASSERT_EQ(form.ChannelCmb->count(), 2);
  EXPECT_EQ(form.ChannelCmb->itemText(0), QStringLiteral(u"酒店会员卡"));
  EXPECT_EQ(form.ChannelCmb->itemText(1), QStringLiteral(u"青岚联盟卡"));
  EXPECT_EQ(form.ChannelCmb->currentIndex(), 0);

  // Top to bottom: the port and beep buttons, type, card number, password, read and write;
  // each label to the left of its box.
  const auto top = [](const QWidget* widget) { return widget->geometry().top(); };
  EXPECT_LT(form.OpenPortBtn->x(), form.beepBtn->x());
  EXPECT_LT(form.beepBtn->x(), form.ClosePortBtn->x());
  EXPECT_EQ(top(form.OpenPortBtn), top(form.ClosePortBtn));
  EXPECT_LT(top(form.beepBtn), top(form.ChannelCmb));
  EXPECT_LT(top(form.ChannelCmb), top(form.CardNoEdit));
  EXPECT_LT(top(form.CardNoEdit), top(form.PasswordEdit));
  EXPECT_LT(top(form.PasswordEdit), top(form.ReadCardBtn));
  EXPECT_LT(form.ReadCardBtn->x(), form.WriteCardBtn->x());
  // The type is spelled out on the first pair only; the element type of the list is deduced from
  // it, and the other braces then build the same pair.
  for (const auto& [label, box] : {std::pair<QWidget*, QWidget*>{form.Label1, form.CardNoEdit},
                                   {form.Label2, form.PasswordEdit},
                                   {form.Label3, form.ChannelCmb}}) {
    EXPECT_LE(label->geometry().right(), box->x()) << Utf8(label->objectName());
    // The rectangle is a band as wide as the form and as high as the box. Touching it is enough,
    // so a label may sit a few pixels higher or lower than its box and still count as being in its
    // row.
    EXPECT_TRUE(label->geometry().intersects(QRect(0, box->y(), form.width(), box->height())))
        << Utf8(label->objectName());
  }
}

// The text in the box decides the channel, not the selected index: exactly the first item's text
// gives -1 and everything else tried here gives 11.
TEST_F(MemberTestFormTest, TheChannelIsTheHotelCardOnlyForExactlyItsItem) {
  TMemberTestForm form(*device_);
  form.ReadCardBtn->click();
  form.ChannelCmb->setCurrentIndex(1);
  form.ReadCardBtn->click();
  form.WriteCardBtn->click();
  // Typed texts: another kind, the hotel card's text with a blank, and nothing at all.
  for (const QString& typed : {QStringLiteral(u"储值卡"), QStringLiteral(u"酒店会员卡 "), QString(),
                               QStringLiteral(u"酒店会员卡")}) {
    // setEditText() changes the text without choosing an item, so index 1 stays selected from
    // above. The last text, typed exactly like the first item, must therefore give -1 against that
    // index.
    form.ChannelCmb->setEditText(typed);
    form.ReadCardBtn->click();
  }
  std::vector<std::int32_t> channels;
  for (const FakeMember::Read& read : device_->reads) {
    EXPECT_FALSE(read.readFlag);
    EXPECT_TRUE(read.outputsAbsent);
    channels.push_back(read.channel);
  }
  // In order: the first item gives -1, the second item 11, the three typed texts that differ from
  // the hotel card 11 each, and the exact text -1 again.
  EXPECT_EQ(channels, (std::vector<std::int32_t>{-1, 11, 11, 11, 11, -1}));
  // The one write was made while the second item was selected, so writing follows the same rule as
  // reading.
  ASSERT_EQ(device_->writes.size(), 1u);
  EXPECT_EQ(device_->writes[0].channel, 11);
}

// Push buttons in a QDialog are auto-default unless told otherwise, so Enter in an edit could
// click one and reach the card device. The empty call list shows that no button reacts.
TEST_F(MemberTestFormTest, EnterCallsNothingAndTypedTextNeverBecomesAnItem) {
  PressEnterAndEscapeIn([this] { return std::make_unique<TMemberTestForm>(*device_); },
                        {"CardNoEdit", "PasswordEdit", "ChannelCmb"});
  EXPECT_TRUE(device_->calls.empty());

  TMemberTestForm form(*device_);
  form.show();
  form.ChannelCmb->setFocus();
  form.ChannelCmb->clearEditText();
  QTest::keyClicks(form.ChannelCmb, QStringLiteral("VIP"));
  // By default an editable combo box adds the typed text to its list on Enter. The count must stay
  // at 2 while "VIP" remains as the current text.
  QTest::keyClick(form.ChannelCmb, Qt::Key_Return);
  EXPECT_TRUE(device_->calls.empty());
  ASSERT_EQ(form.ChannelCmb->count(), 2);
  EXPECT_EQ(form.ChannelCmb->itemText(0), QStringLiteral(u"酒店会员卡"));
  EXPECT_EQ(form.ChannelCmb->itemText(1), QStringLiteral(u"青岚联盟卡"));
  EXPECT_EQ(form.ChannelCmb->currentText(), QStringLiteral("VIP"));
  // The typed "VIP" is still used for the channel although it is no item, and gives 11 like other
  // foreign texts.
  form.ReadCardBtn->click();
  ASSERT_EQ(device_->reads.size(), 1u);
  EXPECT_EQ(device_->reads[0].channel, 11);
}

TEST_F(MemberTestFormTest, TheResultLineTellsTheLastCallAndItsResult) {
  TMemberTestForm form(*device_);
  EXPECT_EQ(form.ResultLbl->text(), QString());
  EXPECT_GE(form.ResultLbl->y(), form.WriteCardBtn->geometry().bottom());
  EXPECT_LE(form.ResultLbl->geometry().bottom(), form.height());
  // Read and write each appear with both results, since their line depends on what the device
  // returns. The port and beep lines only say that the command was carried out, so one row each is
  // enough.
  for (const auto& [button, result, line] : {
           ResultLineCase{form.ReadCardBtn, false, u"读卡：失败"},
           ResultLineCase{form.ReadCardBtn, true, u"读卡：成功"},
           ResultLineCase{form.WriteCardBtn, false, u"写卡：失败"},
           ResultLineCase{form.WriteCardBtn, true, u"写卡：成功"},
           ResultLineCase{form.OpenPortBtn, true, u"打开串口：已执行"},
           ResultLineCase{form.beepBtn, true, u"Beep：已执行"},
           ResultLineCase{form.ClosePortBtn, true, u"关闭串口：已执行"},
       }) {
    // Both results are set alike, so a row need not know whether its button reads or writes.
    device_->readResult = device_->writeResult = result;
    button->click();
    EXPECT_EQ(form.ResultLbl->text(), QString::fromUtf16(line)) << Utf8(button->objectName());
  }
  // Seven rows, seven calls: each click reaches the device once, and a failed read or write is
  // reported in the line alone, without a message box.
  EXPECT_EQ(device_->calls.size(), 7u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MemberTestFormTest, AReadFillsBothEditsWhateverItsResult) {
  TMemberTestForm form(*device_);
  device_->readResult = false;
  // The device speaks GBK bytes while the edits hold Unicode, so the Chinese character shows that
  // the text is converted on its way into the form.
  device_->readCardNo = Gbk("卡12-34");
  device_->readPassword = "654321";
  device_->readName = Gbk("张三");
  form.ReadCardBtn->click();
  EXPECT_EQ(form.CardNoEdit->text(), QStringLiteral(u"卡12-34"));
  EXPECT_EQ(form.PasswordEdit->text(), QStringLiteral("654321"));

  // Outputs the device leaves absent empty the edits.
  device_->readCardNo.reset();
  // The edits still hold the first read's values here, so finding them empty afterwards proves
  // that absent outputs overwrite old text instead of leaving it.
  device_->readPassword.reset();
  form.ReadCardBtn->click();
  EXPECT_EQ(form.CardNoEdit->text(), "");
  EXPECT_EQ(form.PasswordEdit->text(), "");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MemberTestFormTest, AWriteHandsOverTheCardNumberAsEnteredAndNoOtherText) {
  TMemberTestForm form(*device_);
  form.WriteCardBtn->click();
  form.CardNoEdit->setText(QStringLiteral(u" 88001 卡 "));
  form.PasswordEdit->setText(QStringLiteral("pw"));
  device_->writeResult = false;
  form.WriteCardBtn->click();
  // An untouched edit is handed over as an empty string, not as an absent value. The second write
  // keeps the outer blanks and converts the text to GBK; the typed "pw" appears in neither record,
  // and the first item gives channel -1.
  EXPECT_EQ(device_->writes, (std::vector<FakeMember::Write>{{"", {}, {}, {}, -1},
                                                             {Gbk(" 88001 卡 "), {}, {}, {}, -1}}));
  EXPECT_EQ(form.CardNoEdit->text(), QStringLiteral(u" 88001 卡 "));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MemberTestFormTest, ButtonsCallTheDeviceAndClosingLeavesThePortOpen) {
  {
    TMemberTestForm form(*device_);
    form.OpenPortBtn->click();
    form.beepBtn->click();
    form.ClosePortBtn->click();
    form.OpenPortBtn->click();
    form.show();
    form.reject();
  }
  // Compared only after the dialog has been rejected and destroyed, so a ClosePort sent by either
  // step would show up as a fifth call.
  EXPECT_EQ(device_->calls,
            (std::vector<std::string>{"OpenPort", "Beep", "ClosePort", "OpenPort"}));
}

TEST_F(MemberTestFormTest, MainWindowCommandsReachTheEncoder) {
  TMainForm form(program());
  bool shown = false;
  // The handler has to be registered before the trigger: the modal dialog keeps trigger() from
  // returning until something closes it, which the handler does with reject().
  WhenModal<TMemberTestForm>([&](TMemberTestForm& dialog) {
    shown = true;
    EXPECT_EQ(dialog.parent(), nullptr);
    dialog.reject();
  });
  form.TestAction->trigger();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(device_->calls.empty());

  // Registers the answer for one prompt, so it is called again before each command that asks for
  // the password.
  const auto enterPassword = [] {
    WhenModal<TCheckPasswordForm>([](TCheckPasswordForm& prompt) {
      prompt.edtPswd->setText(QString::fromLatin1(kPassword));
      prompt.btnOK->click();
    });
  };
  // A cancelled prompt must stop the command before it reaches the device; with the password
  // entered, the same command then gives the single "ShowOption".
  WhenModal<TCheckPasswordForm>([](TCheckPasswordForm& prompt) { prompt.btnCancel->click(); });
  form.OptionAction->trigger();
  EXPECT_TRUE(device_->calls.empty());
  enterPassword();
  form.OptionAction->trigger();
  EXPECT_EQ(device_->calls, std::vector<std::string>{"ShowOption"});

  // Without an encoder the Test command says so in a box; the settings still ask for the
  // password and do nothing.
  const auto bare = MakeProgram(kModeMember);
  TMainForm withoutDevice(*bare);
  withoutDevice.TestAction->trigger();
  enterPassword();
  withoutDevice.OptionAction->trigger();
  // `device_` belongs to the first program, so its record must stay as it was while the second
  // program is used.
  EXPECT_EQ(device_->calls, std::vector<std::string>{"ShowOption"});
  // No answer is left waiting, which shows that the second program did ask for the password even
  // though it has nothing to configure.
  EXPECT_EQ(DropPendingAnswers(), 0);
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral(u"没有设备：")))
      << Utf8(messages_[0].text);
}

}  // namespace
}  // namespace vireo::test
