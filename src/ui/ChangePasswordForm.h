#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vireo {

class TSysOption;

// Sets a new administrator password: both entries, trimmed, must agree; the password is then
// set and saved at once in the settings and the dialog closes with Accepted. A
// failed save is shown in the error box and leaves the dialog open. The components are children
// of the dialog. Main thread only.
class TChangePasswordForm : public QDialog {
 public:
  // `settings` must outlive the dialog.
  TChangePasswordForm(QWidget* owner, TSysOption& settings);

  QLabel* Image1;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* edtPswd;
  QLineEdit* edtConfirmPswd;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  // Throws what Save throws (IniWriteError); the dialog then stays open.
  void btnOKClick();

 private:
  TSysOption& settings_;
};

// Shows the dialog modally over `owner`.
void ChangeAdminPassword(QWidget* owner, TSysOption& settings);

}  // namespace vireo
