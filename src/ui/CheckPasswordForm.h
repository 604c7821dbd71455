#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vireo {

// The administrator password prompt. Closes with Accepted only after an entry that the settings
// (the global SysOption) accept; a wrong entry is reported and the prompt stays open. The
// components are children of the dialog. Main thread only.
class TCheckPasswordForm : public QDialog {
 public:
  explicit TCheckPasswordForm(QWidget* owner);

  QLabel* Image1;
  QLabel* Label1;
  QLineEdit* edtPswd;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  void btnOKClick();
};

// Shows the prompt modally over `owner`; true exactly when it closed with a correct entry.
bool CheckAdminPassword(QWidget* owner);

}  // namespace vireo
