/*
 * Lets the administrator password be replaced through a small modal dialog. The constructor places
 * the widgets, sets the tab order and then connects the buttons. OK leads to btnOKClick, which
 * tests both entries before it touches the settings, while Cancel closes the dialog without
 * reaching them.
 */
#include "ui/ChangePasswordForm.h"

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

TChangePasswordForm::TChangePasswordForm(QWidget* owner, TSysOption& settings)
    : QDialog(owner), settings_(settings) {
  setObjectName(QStringLiteral("ChangePasswordForm"));
  SetUpFixedDialog(*this, QStringLiteral(u"更改管理员密码"), 346, 163, 9);

  Image1 = MakePicture(this, QStringLiteral("Image1"), KeyPicture(48), 20, 22);
  Label1 =
      MakeLabel(this, QStringLiteral("Label1"), QStringLiteral(u"新密码："), QRect(84, 25, 84, 22));
  Label2 = MakeLabel(this, QStringLiteral("Label2"), QStringLiteral(u"新密码确认："),
                     QRect(84, 63, 84, 22));
  edtPswd = MakePasswordEdit(this, QStringLiteral("edtPswd"), QRect(170, 24, 150, 24));
  edtConfirmPswd =
      MakePasswordEdit(this, QStringLiteral("edtConfirmPswd"), QRect(170, 62, 150, 24));
  btnOK =
      MakeOkButton(this, QStringLiteral("btnOK"), QStringLiteral(u"确定"), QRect(104, 114, 88, 30));
  btnCancel = MakeCancelButton(this, QStringLiteral("btnCancel"), QStringLiteral(u"取消"),
                               QRect(214, 114, 88, 30));

  setTabOrder(edtPswd, edtConfirmPswd);
  setTabOrder(edtConfirmPswd, btnOK);
  setTabOrder(btnOK, btnCancel);
  edtPswd->setFocus();

  OnClick(btnOK, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangePasswordForm::btnOKClick() {
  // Both entries go through TrimmedEntry, as the one in TCheckPasswordForm does, so the password
  // is stored in the form in which it will later be compared.
  const QString password = TrimmedEntry(edtPswd->text());
  // An empty password would let anyone at the desk close the server or change its settings.
  // One already stored still opens the prompt, so no hotel is locked out by this.
  if (password.isEmpty()) {
    ShowMessage(this, QStringLiteral(u"新密码不能为空，请输入新密码并在下一栏再输入一次！"),
                PromptCaption(), MessageIcon::Error);
    edtPswd->setFocus();
    return;
  }
  if (password != TrimmedEntry(edtConfirmPswd->text())) {
    ShowMessage(this, QStringLiteral(u"您两次输入的密码不一致，请重新输入！"), PromptCaption(),
                MessageIcon::Error);
    return;
  }
  // The same GBK conversion as in the password prompt, so equal typing gives equal bytes. accept
  // comes last: an exception from Save skips both the success message and the closing.
  settings_.SetPassword(GbkFromQString(password));
  settings_.Save();
  ShowMessage(this, QStringLiteral(u"管理员密码更改成功！"), PromptCaption(),
              MessageIcon::Information);
  accept();
}

void ChangeAdminPassword(QWidget* owner, TSysOption& settings) {
  TChangePasswordForm form(owner, settings);
  // The result of exec is dropped, because the password is already saved when the dialog closes
  // with Accepted.
  form.exec();
}

}  // namespace vireo
