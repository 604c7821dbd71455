/*
 * Drives the door-lock test dialog by its widgets and checks what reaches a fake encoder, the
 * record database and the message list. Each test builds the dialog on the fixture's encoder,
 * options and store, fills fields, clicks, then compares the fake's recorded calls with the texts
 * on screen. The fake's result fields must be set before the click that uses them. The last test
 * comes in through the main window instead, with and without an encoder. Calls and messages pile
 * up during a test, so expected lists cover everything since its start unless it clears them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "FakeDoorlock.h"
#include "LocalClock.h"
#include "SqliteRows.h"
#include "UiTestSupport.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "recordstore/DoorlockRecordManager.h"
#include "text/DateTime.h"
#include "text/QtText.h"
#include "text/Text.h"
#include "ui/CheckPasswordForm.h"
#include "ui/DoorlockTestForm.h"
#include "ui/MainForm.h"

namespace vireo::test {
namespace {

class DoorlockTestFormTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    mode_ = kModeDoorlock;
    devices_ = {};
    police_ = nullptr;
    // The slots are reset before this, since a reset afterwards would also clear the one that
    // holds the fake. The raw pointer kept here lets a test set results and read calls after the
    // device is handed on.
    device_ = &Place<FakeDoorlock>(devices_.DoorlockDevice);
    // copy_file fails when the target exists, so the folder must not hold a Client.db yet. The
    // copy comes before Open so that the store finds its tables.
    std::filesystem::copy_file(VIREO_EMPTY_CLIENTDB, dir_ / "Client.db");
    store_ = std::make_unique<TDoorlockRecordManager>(*log_);
    store_->Open(RecordStoreSettings::Load(IniFile(), dir_.Path()));
  }
  // Reads the database file itself rather than asking the store, so a test sees what was really
  // written.
  Rows Query(const char* sql) const { return SqliteRows(dir_ / "Client.db", sql); }
  // The Test dialog on the fixture's encoder, settings and store.
  std::unique_ptr<TDoorlockTestForm> MakeForm() {
    return std::make_unique<TDoorlockTestForm>(*device_, *sysOption_, store_.get());
  }

  FakeDoorlock* device_ = nullptr;  // in `devices_` until the program takes it
};

TEST_F(DoorlockTestFormTest, IsLaidOutAsDesignedInItsTabOrder) {
  TDoorlockTestForm form(*device_, *sysOption_, store_.get());
  EXPECT_EQ(form.windowTitle(), QStringLiteral(u"测试"));
  EXPECT_EQ(form.size(), QSize(599, 394));
  // Equal minimum and maximum sizes mean the user cannot resize the dialog.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  const QWidget* const order[] = {
      form.OpenPortBtn,      form.ClosePortBtn,        form.CardNoTxt,           form.RoomNoTxt,
      form.RoomFloorCodeTxt, form.RoomBuildingCodeTxt, form.ReadCardBtn,         form.WriteCardBtn,
      form.EraseCardBtn,     form.CheckInDateTimeTxt,  form.CheckOutDateTimeTxt, form.beepBtn,
      form.IsCopyCheckBox};
  // Thirteen widgets give twelve pairs. Each must follow the one before it directly, so a widget
  // slipped in between fails the pair, and the name printed is that of the earlier widget.
  for (std::size_t i = 1; i < std::size(order); ++i) {
    EXPECT_EQ(order[i - 1]->nextInFocusChain(), order[i]) << Utf8(order[i - 1]->objectName());
  }
  EXPECT_EQ(form.CardNoTxt->text(), "");
  EXPECT_EQ(form.RoomNoTxt->text(), "01");
  EXPECT_EQ(form.RoomFloorCodeTxt->text(), "01");
  EXPECT_EQ(form.RoomBuildingCodeTxt->text(), "00");
  EXPECT_EQ(form.IsCopyCheckBox->text(), QStringLiteral(u"复制"));
  EXPECT_FALSE(form.IsCopyCheckBox->isChecked());
  EXPECT_EQ(form.OpenPortBtn->geometry(), QRect(144, 24, 75, 25));
  EXPECT_EQ(form.CheckOutDateTimeTxt->geometry(), QRect(336, 200, 121, 21));
  EXPECT_EQ(form.Label7->text(), QStringLiteral(u"起始时间："));
}

TEST_F(DoorlockTestFormTest, OpensWithTheStayFromAnHourAgoToTwoDaysAhead) {
  // The two clock readings enclose the constructor, so the moment it took as now lies between them
  // however slow the run is.
  const TDateTime before = WallClockNow();
  TDoorlockTestForm form(*device_, *sysOption_, store_.get());
  const TDateTime after = WallClockNow();
  const QString pattern = QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)");
  ASSERT_TRUE(QRegularExpression(pattern).match(form.CheckInDateTimeTxt->text()).hasMatch());
  const TDateTime checkIn = StrToDateTime(GbkFromQString(form.CheckInDateTimeTxt->text()));
  const TDateTime checkOut = StrToDateTime(GbkFromQString(form.CheckOutDateTimeTxt->text()));
  constexpr double kSecond = 1.0 / 86400;
  // A TDateTime counts days, so 1.0 / 24 is an hour. The text drops fractions: opened at
  // 12:00:00.9, the dialog shows 11:00:00, which is 0.9 seconds below the exact hour. Hence one
  // second of slack on the lower bound and none on the upper, where a time rounded up would fail.
  EXPECT_GE(checkIn, before - 1.0 / 24 - kSecond);
  EXPECT_LE(checkIn, after - 1.0 / 24);
  EXPECT_GE(checkOut, before + 2 - kSecond);
  EXPECT_LE(checkOut, after + 2);
}

TEST_F(DoorlockTestFormTest, ButtonsCallTheDeviceAndAReadShowsTheNumberWhateverTheResult) {
  TDoorlockTestForm form(*device_, *sysOption_, store_.get());
  form.OpenPortBtn->click();
  form.beepBtn->click();
  form.EraseCardBtn->click();
  form.ClosePortBtn->click();
  device_->readResult = false;
  // A number is already in the field, so the 0 seen after the failed read proves that it was
  // overwritten and not merely left empty.
  form.CardNoTxt->setText("55");
  form.ReadCardBtn->click();
  EXPECT_EQ(form.CardNoTxt->text(), "0");
  device_->readResult = false;
  device_->readCardNo = -7;
  form.ReadCardBtn->click();
  EXPECT_EQ(form.CardNoTxt->text(), "-7");
  // The whole list is compared, which checks the order of the clicks and also that no button made
  // a second call.
  EXPECT_EQ(device_->calls, (std::vector<std::string>{"OpenPort", "Beep", "EraseCard", "ClosePort",
                                                      "ReadCard", "ReadCard"}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DoorlockTestFormTest, AWriteHandsOverTheEnteredStayUnmoved) {
  // With delays other than zero, a form that applied them would make the four times below differ
  // from the entered ones.
  sysOption_->DelayMinutes = 10;
  sysOption_->DelayMinutes2 = 30;
  // The number the device gives back differs from the field's text, so showing it after the write
  // would be noticed.
  device_->issueCardNo = 99;
  TDoorlockTestForm form(*device_, *sysOption_, store_.get());
  form.RoomBuildingCodeTxt->setText("A");
  form.RoomFloorCodeTxt->setText("3");
  form.RoomNoTxt->setText(QStringLiteral(u"三零一"));
  form.CheckInDateTimeTxt->setText("2008-05-01 12:00:00");
  // Single-digit day and month and missing seconds are accepted: this reads as 2008-05-03
  // 12:00:00.
  form.CheckOutDateTimeTxt->setText("2008-5-3 12:00");
  form.IsCopyCheckBox->setChecked(true);
  form.CardNoTxt->setText("keep");
  form.WriteCardBtn->click();
  // Must stop the test on failure, because the next line takes the first element.
  ASSERT_EQ(device_->issues.size(), 1u);
  const FakeDoorlock::Issue& issue = device_->issues[0];
  EXPECT_EQ(issue.registerId, "");
  EXPECT_EQ(issue.buildingCode, "A");
  EXPECT_EQ(issue.floorCode, "3");
  EXPECT_EQ(issue.roomNo, Gbk("三零一"));
  EXPECT_EQ(issue.guestName, "Test");
  EXPECT_DOUBLE_EQ(issue.start, StrToDateTime("2008-05-01 12:00:00"));
  EXPECT_DOUBLE_EQ(issue.start2, issue.start);
  EXPECT_DOUBLE_EQ(issue.end, StrToDateTime("2008-05-03 12:00:00"));
  EXPECT_DOUBLE_EQ(issue.end2, issue.end);
  EXPECT_TRUE(issue.isCopy);
  EXPECT_EQ(issue.cardNoIn, 0);
  // Writing shows nothing: the number stays as it was.
  EXPECT_EQ(form.CardNoTxt->text(), "keep");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DoorlockTestFormTest, EveryTestWriteIsRecordedAsTestWhateverTheResult) {
  sysOption_->SaveDoorlockRecord = true;
  TDoorlockTestForm form(*device_, *sysOption_, store_.get());
  form.CheckInDateTimeTxt->setText("2008-05-01 12:00:00");
  form.CheckOutDateTimeTxt->setText("2008-05-03 12:00:00");
  // The first write fails and the second succeeds as a copy, so the two rows differ only in
  // IsCopy.
  device_->issueResult = false;
  device_->issueCardNo = 12;
  form.WriteCardBtn->click();
  device_->issueResult = true;
  form.IsCopyCheckBox->setChecked(true);
  form.WriteCardBtn->click();
  // Ordering by rowid puts the failed write first. Room 000101 is the untouched defaults joined as
  // building 00, floor 01 and room 01.
  EXPECT_EQ(Query("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                  "CheckOutTime, IsCopy, GuestName from T_IssueCardRecord order by rowid"),
            (Rows{{"", "12", "000101", "1", "2008-05-01 12:00:00.000", "2008-05-01 12:00:00.000",
                   "2008-05-03 12:00:00.000", "0", "Test"},
                  {"", "12", "000101", "1", "2008-05-01 12:00:00.000", "2008-05-01 12:00:00.000",
                   "2008-05-03 12:00:00.000", "1", "Test"}}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DoorlockTestFormTest, ADateThatDoesNotReadIsShownAndNothingIsCalled) {
  // Recording is on, so the empty table at the end shows that a refused write leaves no row, not
  // just that saving was off.
  sysOption_->SaveDoorlockRecord = true;
  struct Case {
    const char16_t *checkIn, *checkOut, *message;
  };
  // Just one date is bad in each case, so the message must name the right field. The first is well
  // formed but no such day exists; the second is not a date at all.
  for (const Case& c : {
           Case{u"2008-02-30 12:00:00", u"2008-05-03 12:00:00",
                u"起始时间“2008-02-30 12:00:00”不是有效的日期时间。\n"
                u"请按 yyyy-MM-dd hh:mm:ss 填写，秒可省略。"},
           Case{u"2008-05-01 12:00:00", u"明天",
                u"结束时间“明天”不是有效的日期时间。\n请按 yyyy-MM-dd hh:mm:ss 填写，秒可省略。"},
       }) {
    messages_.clear();
    TDoorlockTestForm form(*device_, *sysOption_, store_.get());
    form.CheckInDateTimeTxt->setText(QString::fromUtf16(c.checkIn));
    form.CheckOutDateTimeTxt->setText(QString::fromUtf16(c.checkOut));
    // The read puts its own outcome in the result line first; the later check then proves that the
    // refused write replaced it.
    form.ReadCardBtn->click();
    form.WriteCardBtn->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, QString::fromUtf16(c.message));
    EXPECT_EQ(messages_[0].icon, MessageIcon::Error);
    // The line says the write did not happen, not the read's result before it.
    EXPECT_EQ(form.ResultLbl->text(), QStringLiteral(u"写卡：未执行（日期时间无效）"));
  }
  // One read from each of the two cases and no write: the dates are checked before the device is
  // called.
  EXPECT_EQ(device_->calls, (std::vector<std::string>{"ReadCard", "ReadCard"}));
  EXPECT_TRUE(Query("select * from T_IssueCardRecord").empty());
}

TEST_F(DoorlockTestFormTest, TheResultLineTellsTheLastCallAndItsResult) {
  TDoorlockTestForm form(*device_, *sysOption_, store_.get());
  EXPECT_EQ(form.ResultLbl->text(), QString());
  EXPECT_GE(form.ResultLbl->y(), form.EraseCardBtn->geometry().bottom());
  // Valid dates are needed here, or the write rows would end at the date check and never reach the
  // device.
  form.CheckInDateTimeTxt->setText("2008-05-01 12:00:00");
  form.CheckOutDateTimeTxt->setText("2008-05-03 12:00:00");
  // Read, write and erase are tried with both results. The port and beep rows expect a line that
  // says only that the call was made.
  for (const auto& [button, result, line] : {
           ResultLineCase{form.ReadCardBtn, false, u"读卡：失败"},
           ResultLineCase{form.ReadCardBtn, true, u"读卡：成功"},
           ResultLineCase{form.WriteCardBtn, false, u"写卡：失败"},
           ResultLineCase{form.WriteCardBtn, true, u"写卡：成功"},
           ResultLineCase{form.EraseCardBtn, false, u"销卡：失败"},
           ResultLineCase{form.EraseCardBtn, true, u"销卡：成功"},
           ResultLineCase{form.OpenPortBtn, true, u"打开串口：已执行"},
           ResultLineCase{form.beepBtn, true, u"Beep：已执行"},
           ResultLineCase{form.ClosePortBtn, true, u"关闭串口：已执行"},
       }) {
    device_->readResult = device_->issueResult = device_->eraseResult = result;
    device_->readCardNo = 31;
    // Emptied for each row, or the 31 from an earlier read would still stand there and look like
    // the work of the button now pressed.
    form.CardNoTxt->clear();
    button->click();
    EXPECT_EQ(form.ResultLbl->text(), QString::fromUtf16(line)) << Utf8(button->objectName());
    // A read fills the number whatever its result; no other call touches it.
    EXPECT_EQ(form.CardNoTxt->text(), button == form.ReadCardBtn ? "31" : "")
        << Utf8(button->objectName());
  }
  // Nine rows, one device call each.
  EXPECT_EQ(device_->calls.size(), 9u);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DoorlockTestFormTest, EnterCallsNothingAndEscapeClosesButAFocusedButtonTakesSpace) {
  PressEnterAndEscapeIn([this] { return MakeForm(); },
                        {"RoomNoTxt", "RoomFloorCodeTxt", "RoomBuildingCodeTxt", "CardNoTxt",
                         "CheckInDateTimeTxt", "CheckOutDateTimeTxt", "IsCopyCheckBox"});
  // Checked before the Space press below, which adds a call to the same list.
  EXPECT_TRUE(device_->calls.empty());

  TDoorlockTestForm form(*device_, *sysOption_, store_.get());
  form.show();
  QTest::keyClick(form.ClosePortBtn, Qt::Key_Space);
  EXPECT_EQ(device_->calls, std::vector<std::string>{"ClosePort"});
  EXPECT_EQ(form.ResultLbl->text(), QStringLiteral(u"关闭串口：已执行"));
}

TEST_F(DoorlockTestFormTest, MainWindowCommandsReachTheEncoder) {
  TMainForm form(program());
  bool shown = false;
  // The handler has to be registered before the trigger, which does not return until the modal
  // dialog is closed. The flag tells a dialog that opened from a command that did nothing.
  WhenModal<TDoorlockTestForm>([&](TDoorlockTestForm& dialog) {
    shown = true;
    dialog.reject();
  });
  form.TestAction->trigger();
  EXPECT_TRUE(shown);

  WhenModal<TCheckPasswordForm>([](TCheckPasswordForm& prompt) {
    prompt.edtPswd->setText(QString::fromLatin1(kPassword));
    prompt.btnOK->click();
  });
  form.OptionAction->trigger();
  // Opening and closing the Test dialog made no device call; ShowOption came only after the
  // password was accepted.
  EXPECT_EQ(device_->calls, std::vector<std::string>{"ShowOption"});

  // Without an encoder the Test command says so in a box; the settings still ask for the
  // password and do nothing.
  const auto bare = MakeProgram(kModeDoorlock);
  TMainForm withoutDevice(*bare);
  withoutDevice.TestAction->trigger();
  // A count of one also shows that the window with an encoder raised no message.
  ASSERT_EQ(messages_.size(), 1U);
  EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral(u"没有设备：")))
      << Utf8(messages_[0].text);
  WhenModal<TCheckPasswordForm>([](TCheckPasswordForm& prompt) {
    prompt.edtPswd->setText(QString::fromLatin1(kPassword));
    prompt.btnOK->click();
  });
  withoutDevice.OptionAction->trigger();
  // Still the single call made through the first window.
  EXPECT_EQ(device_->calls, std::vector<std::string>{"ShowOption"});
  // No answer left waiting means the second password prompt did appear, which the unchanged call
  // list alone could not show.
  EXPECT_EQ(DropPendingAnswers(), 0);
}

}  // namespace
}  // namespace vireo::test
