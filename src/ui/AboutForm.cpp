#include "ui/AboutForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "modes/Modes.h"
#include "program/ModeTexts.h"
#include "ui/FormSetup.h"
#include "ui/Images.h"

namespace vireo {

namespace {

QRect LabelAt(int y) { return {156, y, 246, 24}; }

}  // namespace

TAboutForm::TAboutForm(int mode, QWidget* owner) : QDialog(owner), mode_(mode) {
  setObjectName(QStringLiteral("AboutForm"));
  SetUpFixedDialog(*this, QStringLiteral(u"关于..."), 413, 262, 9);

  Image1 = MakePicture(this, QStringLiteral("Image1"), AboutPicture(), 10, 12);
  lblAppTitle = MakeLabel(this, QStringLiteral("lblAppTitle"), QStringLiteral(u"青岚Vireo卡接口"),
                          LabelAt(14));
  QFont titleFont = lblAppTitle->font();
  titleFont.setBold(true);
  lblAppTitle->setFont(titleFont);
  lblVersion = MakeLabel(this, QStringLiteral("lblVersion"), QString(), LabelAt(44));
  lblCopyright = MakeLabel(this, QStringLiteral("lblCopyright"), QString(), LabelAt(70));
  lblCompany = MakeLabel(this, QStringLiteral("lblCompany"), QString(), LabelAt(96));

  mmo = new QPlainTextEdit(this);
  mmo->setObjectName(QStringLiteral("mmo"));
  mmo->setGeometry(156, 128, 246, 84);
  mmo->setEnabled(false);
  mmo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  btnOK = new QPushButton(QStringLiteral(u"确定(&O)"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(318, 222, 84, 30);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  FormCreate();
}

void TAboutForm::FormCreate() {
  if (const ModeConsole* console = ConsoleOf(mode_);
      console != nullptr && console->AboutNamesMode) {
    const QString title = ModeTitleText(mode_);
    setWindowTitle(QStringLiteral(u"关于 ") + title);
    lblAppTitle->setText(title);
  }
  lblVersion->setText(QStringLiteral(u"版本 1.0.0.0"));
  lblCopyright->setText(QStringLiteral(u"版权所有 (C) 2008-2024 青岚Vireo"));
  lblCompany->setText(QStringLiteral(u"青岚Vireo软件工作室"));
}

void ShowAbout(int mode) {
  TAboutForm form(mode);
  form.exec();
}

}  // namespace vireo
