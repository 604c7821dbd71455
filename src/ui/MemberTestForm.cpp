/*
 * Lets an operator try the member-card device by hand. Each button calls one operation of the
 * device through a helper that runs it and reports on the result line. The type box supplies the
 * channel for reading and writing, and a read puts its card number and password into the edits,
 * from which a write takes the card number alone.
 */
#include "ui/MemberTestForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

#include "member/BaseMember.h"
#include "text/QtText.h"
#include "ui/DeviceTestParts.h"
#include "ui/FormSetup.h"

namespace vireo {
namespace {

// These texts are both the type box's items and what Channel() compares with, so the two uses must
// share one constant.
const QString kHotelCard = QStringLiteral(u"酒店会员卡");
const QString kAllianceCard = QStringLiteral(u"青岚联盟卡");

}  // namespace

TMemberTestForm::TMemberTestForm(TBaseMember& device, QWidget* owner)
    : QDialog(owner), device_(device) {
  setObjectName(QStringLiteral("MemberTestForm"));
  // The dialog has a fixed size, and the rectangles below are laid out by hand for its 441 by 311.
  SetUpFixedDialog(*this, QStringLiteral(u"测试"), 441, 311, 8);

  OpenPortBtn = MakeButton(this, QStringLiteral("OpenPortBtn"), QStringLiteral(u"打开串口"),
                           QRect(72, 24, 75, 25));
  ClosePortBtn = MakeButton(this, QStringLiteral("ClosePortBtn"), QStringLiteral(u"关闭串口"),
                            QRect(294, 24, 75, 25));
  CardNoEdit = MakeEdit(this, QStringLiteral("CardNoEdit"), QString(), QRect(152, 136, 185, 21));
  PasswordEdit = MakePasswordEdit(this, QStringLiteral("PasswordEdit"), QRect(152, 184, 185, 21));
  // The designed mask character, not the platform's dot.
  PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  ReadCardBtn = MakeButton(this, QStringLiteral("ReadCardBtn"), QStringLiteral(u"读卡"),
                           QRect(120, 248, 75, 25));
  WriteCardBtn = MakeButton(this, QStringLiteral("WriteCardBtn"), QStringLiteral(u"写卡"),
                            QRect(246, 248, 75, 25));
  beepBtn =
      MakeButton(this, QStringLiteral("beepBtn"), QStringLiteral("Beep"), QRect(183, 24, 75, 25));
  ChannelCmb = new QComboBox(this);
  ChannelCmb->setObjectName(QStringLiteral("ChannelCmb"));
  ChannelCmb->setGeometry(152, 88, 185, 21);
  ChannelCmb->setEditable(true);
  // Typed text chooses the channel as it stands; the list keeps the two kinds.
  ChannelCmb->setInsertPolicy(QComboBox::NoInsert);
  ChannelCmb->addItems({kHotelCard, kAllianceCard});
  ChannelCmb->setCurrentIndex(0);

  Label1 =
      MakeLabel(this, QStringLiteral("Label1"), QStringLiteral(u"卡号"), QRect(96, 140, 48, 13));
  Label2 =
      MakeLabel(this, QStringLiteral("Label2"), QStringLiteral(u"密码:"), QRect(96, 188, 48, 13));
  Label3 =
      MakeLabel(this, QStringLiteral("Label3"), QStringLiteral(u"类型"), QRect(96, 92, 48, 13));
  ResultLbl = MakeResultLine(this, QRect(72, 284, 297, 17));

  // The beeper and the type box come last, although both sit higher on the form than the read and
  // write buttons.
  SetTabOrder({OpenPortBtn, ClosePortBtn, CardNoEdit, PasswordEdit, ReadCardBtn, WriteCardBtn,
               beepBtn, ChannelCmb});
  OpenPortBtn->setFocus();
  KeepButtonsOffEnter(*this);

  OnClick(OpenPortBtn, [this] { OpenPortBtnClick(); });
  OnClick(ClosePortBtn, [this] { ClosePortBtnClick(); });
  OnClick(beepBtn, [this] { beepBtnClick(); });
  OnClick(ReadCardBtn, [this] { ReadCardBtnClick(); });
  OnClick(WriteCardBtn, [this] { WriteCardBtnClick(); });
}

// Compares the text and not the current index, because in an editable box typed text need not
// match the selected item. An empty box or one extra space therefore gives the alliance card.
std::int32_t TMemberTestForm::Channel() const {
  return ChannelCmb->currentText() == kHotelCard ? kHotelMemberCard : kAllianceMemberCard;
}

// The port and beeper calls hand back no result, so the line only reports them as done; reading
// and writing use RunAndShowResult.
void TMemberTestForm::OpenPortBtnClick() {
  RunAndShowDone(ResultLbl, OpenPortBtn, [this] { device_.OpenPort(); });
}

void TMemberTestForm::ClosePortBtnClick() {
  RunAndShowDone(ResultLbl, ClosePortBtn, [this] { device_.ClosePort(); });
}

void TMemberTestForm::beepBtnClick() {
  RunAndShowDone(ResultLbl, beepBtn, [this] { device_.Beep(); });
}

void TMemberTestForm::ReadCardBtnClick() {
  // These start without a value and are filled by the device through references. The expiry date,
  // name and score are received but not shown.
  std::optional<std::string> cardNo, password, expireDate, name, score;
  const std::int32_t channel = Channel();
  RunAndShowResult(ResultLbl, ReadCardBtn, [&] {
    return device_.ReadCard(false, cardNo, password, expireDate, name, score, channel);
  });
  // A missing value clears its edit, so the previous card's data does not stay beside a new
  // result.
  CardNoEdit->setText(QStringFromGbk(cardNo.value_or("")));
  PasswordEdit->setText(QStringFromGbk(password.value_or("")));
}

// The password edit is not sent, even after a read has filled it. The number is converted to GBK,
// the encoding in which the device's texts are handled here.
void TMemberTestForm::WriteCardBtnClick() {
  const std::int32_t channel = Channel();
  const std::string cardNo = GbkFromQString(CardNoEdit->text());
  RunAndShowResult(ResultLbl, WriteCardBtn, [&] {
    return device_.WriteCard(cardNo, std::nullopt, std::nullopt, std::nullopt, channel);
  });
}

// exec() returns only when the dialog is closed, so the form can live on the stack and the device
// need only last through this call.
void ShowMemberTest(TBaseMember& device) {
  TMemberTestForm form(device);
  form.exec();
}

}  // namespace vireo
