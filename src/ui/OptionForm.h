#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace vireo {

class TOption;

// The device port dialog over the port settings: OK saves the chosen port (or an empty one when
// none is chosen) at once and asks for a restart; Cancel saves nothing. A failed save is shown
// in the error box and leaves the dialog open. The components are children of the dialog. Main
// thread only.
class TOptionForm : public QDialog {
 public:
  // `option` must outlive the dialog.
  explicit TOptionForm(TOption& option, QWidget* owner = nullptr);

  QComboBox* PortNameCmb;
  QLabel* Label2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  void FormCreate();
  // Throws what Save throws (IniWriteError).
  void OKBtnClick();
  void CancelBtnClick();

 private:
  TOption& option_;
};

// The police device's settings operation: the dialog without an owner, modal.
void ShowOptionForm(TOption& option);

}  // namespace vireo
