#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace vireo {

// The device port dialog over the global Option: OK saves the chosen port (or an empty one when
// none is chosen) at once and asks for a restart; Cancel saves nothing. A failed save is shown
// in the error box and leaves the dialog open. The components are children of the dialog. Main
// thread only.
class TOptionForm : public QDialog {
 public:
  explicit TOptionForm(QWidget* owner = nullptr);

  QComboBox* PortNameCmb;
  QLabel* Label2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void FormCreate();
  // Throws what Save throws (IniWriteError).
  void OKBtnClick();
  void CancelBtnClick();
};

// The police device's settings operation: the dialog without an owner, modal.
void ShowOptionForm();

}  // namespace vireo
