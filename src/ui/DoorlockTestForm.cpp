/*
 * Works a door-lock encoder by hand, with a button for each device call and the outcome shown on
 * ResultLbl. The constructor lays out the widgets, connects the buttons and last runs FormCreate,
 * which fills in a sample stay. Port, beeper, read and erase go straight to device_, while writing
 * gathers the entries into an IssueCardInput for RunIssueSteps. No handler opens the port on
 * behalf of another.
 */
#include "ui/DoorlockTestForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "doorlock/BaseDoorlock.h"
#include "doorlock/IssueSteps.h"
#include "recordstore/RecordStore.h"
#include "text/Convert.h"
#include "text/DateTime.h"
#include "text/QtText.h"
#include "ui/DeviceTestParts.h"
#include "ui/FormSetup.h"

namespace vireo {

TDoorlockTestForm::TDoorlockTestForm(TBaseDoorlock& device, const TSysOption& settings,
                                     RecordStore* store, QWidget* owner,
                                     std::function<TDateTime()> clock)
    : QDialog(owner),
      device_(device),
      settings_(settings),
      store_(store),
      clock_(std::move(clock)) {
  setObjectName(QStringLiteral("DoorlockTestForm"));
  SetUpFixedDialog(*this, QStringLiteral(u"测试"), 599, 394, 8);

  OpenPortBtn = MakeButton(this, QStringLiteral("OpenPortBtn"), QStringLiteral(u"打开串口"),
                           QRect(144, 24, 75, 25));
  ClosePortBtn = MakeButton(this, QStringLiteral("ClosePortBtn"), QStringLiteral(u"关闭串口"),
                            QRect(424, 24, 75, 25));
  CardNoTxt = MakeEdit(this, QStringLiteral("CardNoTxt"), QString(), QRect(160, 304, 121, 21));
  RoomNoTxt =
      MakeEdit(this, QStringLiteral("RoomNoTxt"), QStringLiteral("01"), QRect(424, 152, 71, 21));
  RoomFloorCodeTxt = MakeEdit(this, QStringLiteral("RoomFloorCodeTxt"), QStringLiteral("01"),
                              QRect(280, 152, 71, 21));
  RoomBuildingCodeTxt = MakeEdit(this, QStringLiteral("RoomBuildingCodeTxt"), QStringLiteral("00"),
                                 QRect(160, 152, 71, 21));
  ReadCardBtn = MakeButton(this, QStringLiteral("ReadCardBtn"), QStringLiteral(u"读卡"),
                           QRect(320, 304, 75, 25));
  WriteCardBtn = MakeButton(this, QStringLiteral("WriteCardBtn"), QStringLiteral(u"写卡"),
                            QRect(424, 248, 75, 25));
  EraseCardBtn = MakeButton(this, QStringLiteral("EraseCardBtn"), QStringLiteral(u"销卡"),
                            QRect(424, 304, 75, 25));
  CheckInDateTimeTxt =
      MakeEdit(this, QStringLiteral("CheckInDateTimeTxt"), QString(), QRect(160, 200, 121, 21));
  CheckOutDateTimeTxt =
      MakeEdit(this, QStringLiteral("CheckOutDateTimeTxt"), QString(), QRect(336, 200, 121, 21));
  beepBtn =
      MakeButton(this, QStringLiteral("beepBtn"), QStringLiteral("Beep"), QRect(280, 24, 75, 25));
  IsCopyCheckBox = new QCheckBox(QStringLiteral(u"复制"), this);
  IsCopyCheckBox->setObjectName(QStringLiteral("IsCopyCheckBox"));
  IsCopyCheckBox->setGeometry(320, 256, 57, 17);

  Label2 =
      MakeLabel(this, QStringLiteral("Label2"), QStringLiteral(u"楼号:"), QRect(104, 152, 54, 21));
  Label3 =
      MakeLabel(this, QStringLiteral("Label3"), QStringLiteral(u"楼层:"), QRect(248, 152, 30, 21));
  Label4 =
      MakeLabel(this, QStringLiteral("Label4"), QStringLiteral(u"房号:"), QRect(392, 152, 30, 21));
  Label7 = MakeLabel(this, QStringLiteral("Label7"), QStringLiteral(u"起始时间："),
                     QRect(96, 200, 62, 21));
  Label8 =
      MakeLabel(this, QStringLiteral("Label8"), QStringLiteral(u"到"), QRect(304, 200, 24, 21));
  Label1 =
      MakeLabel(this, QStringLiteral("Label1"), QStringLiteral(u"卡号"), QRect(104, 312, 54, 13));
  ResultLbl = MakeResultLine(this, QRect(104, 352, 395, 21));

  // Follows the member order in the class, not the places on screen: from CardNoTxt near the
  // bottom the focus goes back up to RoomNoTxt.
  SetTabOrder({OpenPortBtn, ClosePortBtn, CardNoTxt, RoomNoTxt, RoomFloorCodeTxt,
               RoomBuildingCodeTxt, ReadCardBtn, WriteCardBtn, EraseCardBtn, CheckInDateTimeTxt,
               CheckOutDateTimeTxt, beepBtn, IsCopyCheckBox});
  OpenPortBtn->setFocus();
  // Has to come after the last button is made, since it changes only those it finds.
  KeepButtonsOffEnter(*this);

  OnClick(OpenPortBtn, [this] { OpenPortBtnClick(); });
  OnClick(ClosePortBtn, [this] { ClosePortBtnClick(); });
  OnClick(beepBtn, [this] { beepBtnClick(); });
  OnClick(ReadCardBtn, [this] { ReadCardBtnClick(); });
  OnClick(WriteCardBtn, [this] { WriteCardBtnClick(); });
  OnClick(EraseCardBtn, [this] { EraseCardBtnClick(); });
  FormCreate();
}

void TDoorlockTestForm::FormCreate() {
  const TDateTime now = Now();
  // A TDateTime counts in days, so 1.0 / 24 is one hour. Opened on a Monday at 10:00, the dialog
  // offers a stay from Monday 09:00 to Wednesday 10:00.
  CheckInDateTimeTxt->setText(QStringFromGbk(FormatTimestamp(now - 1.0 / 24)));
  CheckOutDateTimeTxt->setText(QStringFromGbk(FormatTimestamp(now + 2)));
  // The designed edits are narrow: show where the date begins.
  CheckInDateTimeTxt->setCursorPosition(0);
  CheckOutDateTimeTxt->setCursorPosition(0);
}

void TDoorlockTestForm::OpenPortBtnClick() {
  // The line will say only that the call returned; it does not tell whether the port is open.
  RunAndShowDone(ResultLbl, OpenPortBtn, [this] { device_.OpenPort(); });
}

void TDoorlockTestForm::ClosePortBtnClick() {
  RunAndShowDone(ResultLbl, ClosePortBtn, [this] { device_.ClosePort(); });
}

void TDoorlockTestForm::beepBtnClick() {
  RunAndShowDone(ResultLbl, beepBtn, [this] { device_.Beep(); });
}

void TDoorlockTestForm::ReadCardBtnClick() {
  // Starts at 0 because the edit is filled after a failed read too: if ReadCard fails without
  // setting it, 0 replaces the number of an earlier card.
  std::int64_t cardNo = 0;
  RunAndShowResult(ResultLbl, ReadCardBtn, [&] { return device_.ReadCard(cardNo); });
  CardNoTxt->setText(QStringFromGbk(IntToStr(cardNo)));
}

namespace {

// The stay as entered, read with the program's formats. The error is the operator's: which
// edit, what it holds and how to write it, in Chinese, where StrToDateTime's own message, shared
// with the request side, is a developer's.
TDateTime EnteredDateTime(const QLineEdit* edit, const char16_t* name) {
  const std::string text = GbkFromQString(edit->text());
  TDateTime value = 0;
  // The variant that reports failure by its result, so that the message can be built here from the
  // edit's name and text. `name` must end in a null character, as a u"" literal does, because
  // fromUtf16 is given no length.
  if (!TryStrToDateTime(text, value)) {
    // The format on a line of its own, so that the box does not break it in two.
    throw ConvertError(GbkFromQString(
        QString::fromUtf16(name) + QStringLiteral(u"“") + edit->text() +
        QStringLiteral(u"”不是有效的日期时间。\n请按 yyyy-MM-dd hh:mm:ss 填写，秒可省略。")));
  }
  return value;
}

}  // namespace

void TDoorlockTestForm::WriteCardBtnClick() {
  IssueCardInput input;
  // Both times are read before anything is looked up or called.
  try {
    // Reading stops at the first bad time: with both wrong, the message names 起始时间 and the other
    // comes up at the next click. Whether the stay ends after it begins is not tested here.
    input.CheckIn = EnteredDateTime(CheckInDateTimeTxt, u"起始时间");
    input.CheckOut = EnteredDateTime(CheckOutDateTimeTxt, u"结束时间");
  } catch (const ConvertError&) {
    // Written here because RunAndShowResult, which would clear an earlier outcome, is not reached.
    ShowNotCalled(ResultLbl, WriteCardBtn, QStringLiteral(u"日期时间无效"));
    // Passed on so that the guard OnClick puts around the handler can show the message.
    throw;
  }
  // The codes stay text, so leading zeros survive: "01" is passed on as "01" and not as 1.
  input.BuildingCode = GbkFromQString(RoomBuildingCodeTxt->text());
  input.FloorCode = GbkFromQString(RoomFloorCodeTxt->text());
  input.RoomNo = GbkFromQString(RoomNoTxt->text());
  input.GuestName = "Test";
  input.IsCopy = IsCopyCheckBox->isChecked();
  // Capturing `input` by reference is enough, as the call is made before RunAndShowResult returns.
  // The card number is local to it, so CardNoTxt keeps its text after a write.
  RunAndShowResult(ResultLbl, WriteCardBtn, [&] {
    std::int64_t cardNo = 0;
    return RunIssueSteps(NoClient(), input, settings_, &device_, store_, cardNo, clock_);
  });
}

void TDoorlockTestForm::EraseCardBtnClick() {
  RunAndShowResult(ResultLbl, EraseCardBtn, [this] { return device_.EraseCard(); });
}

void ShowDoorlockTest(QWidget* owner, TBaseDoorlock& device, const TSysOption& settings,
                      RecordStore* store, std::function<TDateTime()> clock) {
  // Lives on the stack although it has a parent: it is destroyed on return and removes itself from
  // `owner`.
  TDoorlockTestForm form(device, settings, store, owner, std::move(clock));
  form.exec();
}

}  // namespace vireo
