#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vireo {

// The About box. In the door-lock and police modes it names the mode's title; in any other mode
// it keeps its own caption and title. The components are children of the dialog. Main thread
// only.
class TAboutForm : public QDialog {
 public:
  // `mode`: the interface mode whose title the box may bear.
  explicit TAboutForm(int mode, QWidget* owner = nullptr);

  QLabel* Image1;
  QLabel* lblAppTitle;
  QLabel* lblVersion;
  QLabel* lblCopyright;
  QLabel* lblCompany;
  QPlainTextEdit* mmo;
  QPushButton* btnOK;

  void FormCreate();

 private:
  const int mode_;
};

// The About box without an owner, modal.
void ShowAbout(int mode);

}  // namespace vireo
