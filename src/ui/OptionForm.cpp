#include "ui/OptionForm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "settings/Option.h"
#include "text/QtText.h"
#include "ui/FormSetup.h"
#include "ui/MessageBox.h"

namespace vireo {

TOptionForm::TOptionForm(TOption& option, QWidget* owner) : QDialog(owner), option_(option) {
  setObjectName(QStringLiteral("OptionForm"));
  SetUpFixedDialog(*this, QStringLiteral(u"泓泰kt316公安接口配置"), 303, 163, 8);

  Label2 = MakeLabel(this, QStringLiteral("Label2"), QStringLiteral(u"端    口："),
                     QRect(40, 42, 72, 24));

  PortNameCmb = new QComboBox(this);
  PortNameCmb->setObjectName(QStringLiteral("PortNameCmb"));
  PortNameCmb->setGeometry(116, 40, 145, 26);
  PortNameCmb->setEditable(false);
  PortNameCmb->addItems({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                         QStringLiteral("COM4"), QStringLiteral("COM5"), QStringLiteral("COM6"),
                         QStringLiteral("USB1"), QStringLiteral("USB2"), QStringLiteral("USB3"),
                         QStringLiteral("USB4"), QStringLiteral("USB5"), QStringLiteral("USB6")});
  Label2->setBuddy(PortNameCmb);

  OKBtn =
      MakeOkButton(this, QStringLiteral("OKBtn"), QStringLiteral(u"确定"), QRect(60, 108, 84, 30));
  CancelBtn = MakeCancelButton(this, QStringLiteral("CancelBtn"), QStringLiteral(u"取消"),
                               QRect(164, 108, 84, 30));

  setTabOrder(PortNameCmb, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  PortNameCmb->setFocus();

  OnClick(OKBtn, [this] { OKBtnClick(); });
  OnClick(CancelBtn, [this] { CancelBtnClick(); });
  FormCreate();
}

void TOptionForm::FormCreate() {
  // A fixed-string match ignores letter case.
  PortNameCmb->setCurrentIndex(
      PortNameCmb->findText(QStringFromGbk(option_.PortName), Qt::MatchFixedString));
}

void TOptionForm::OKBtnClick() {
  option_.PortName =
      GbkFromQString(PortNameCmb->currentIndex() >= 0 ? PortNameCmb->currentText() : QString());
  option_.Save();
  ShowMessage(this, QStringLiteral(u"请重新启动程序,以启用设置的参数！"), PromptCaption(),
              MessageIcon::Information);
  accept();
}

void TOptionForm::CancelBtnClick() { reject(); }

void ShowOptionForm(TOption& option) {
  TOptionForm form(option);
  form.exec();
}

}  // namespace vireo
