/*
 * Asks for the administrator password and tells the caller whether the settings accepted it.
 * CheckAdminPassword runs the dialog modally; btnOKClick closes it on a match, and otherwise
 * reports the reason and gives the focus back for another try.
 */
#include "ui/CheckPasswordForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "host/Host.h"
#include "settings/SysOption.h"
#include "text/QtText.h"
#include "ui/FormSetup.h"
#include "ui/Images.h"
#include "ui/MessageBox.h"

namespace vireo {

TCheckPasswordForm::TCheckPasswordForm(QWidget* owner, const TSysOption& settings)
    : QDialog(owner), settings_(settings) {
  setObjectName(QStringLiteral("CheckPasswordForm"));
  SetUpFixedDialog(*this, QStringLiteral(u"请输入管理员密码"), 306, 140, 9);

  Image1 = MakePicture(this, QStringLiteral("Image1"), LockPicture(32), 20, 22);
  Label1 =
      MakeLabel(this, QStringLiteral("Label1"), QStringLiteral(u"密码："), QRect(66, 28, 48, 22));
  edtPswd = MakePasswordEdit(this, QStringLiteral("edtPswd"), QRect(116, 27, 168, 24));
  btnOK =
      MakeOkButton(this, QStringLiteral("btnOK"), QStringLiteral(u"确定"), QRect(66, 90, 88, 30));
  btnCancel = MakeCancelButton(this, QStringLiteral("btnCancel"), QStringLiteral(u"取消"),
                               QRect(176, 90, 88, 30));

  setTabOrder(edtPswd, btnOK);
  setTabOrder(btnOK, btnCancel);
  edtPswd->setFocus();

  OnClick(btnOK, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCheckPasswordForm::btnOKClick() {
  // Trimmed and converted to GBK just as TChangePasswordForm does before storing; a change to
  // either side must be made to both, or a correct entry would be refused.
  if (settings_.IsPassword(GbkFromQString(TrimmedEntry(edtPswd->text())))) {
    accept();
    return;
  }
  // Without any password every entry is refused; the operator must learn why, and how to set one.
  const QString refusal = settings_.HasPassword()
                              ? QStringLiteral(u"密码错误 ！")
                              : QStringFromGbk(NoPasswordNotice(settings_.FileName.parent_path()));
  ShowMessage(this, refusal, PromptCaption(), MessageIcon::Error);
  edtPswd->setFocus();
}

bool CheckAdminPassword(QWidget* owner, const TSysOption& settings) {
  TCheckPasswordForm form(owner, settings);
  // Cancel, Escape and closing the window end exec with Rejected, so the caller gets false for
  // each of them.
  return form.exec() == QDialog::Accepted;
}

}  // namespace vireo
