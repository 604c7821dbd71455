#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vireo {

class TSysOption;

// The administrator password prompt. Closes with Accepted only after an entry that the settings
// accept; a wrong entry is reported and the prompt stays open. The
// components are children of the dialog. Main thread only.
class TCheckPasswordForm : public QDialog {
 public:
  // `settings` must outlive the dialog.
  TCheckPasswordForm(QWidget* owner, const TSysOption& settings);

  QLabel* Image1;
  QLabel* Label1;
  QLineEdit* edtPswd;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  void btnOKClick();

 private:
  const TSysOption& settings_;
};

// Shows the prompt modally over `owner`; true exactly when it closed with a correct entry.
bool CheckAdminPassword(QWidget* owner, const TSysOption& settings);

}  // namespace vireo
