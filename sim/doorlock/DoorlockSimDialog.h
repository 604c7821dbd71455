#pragma once

#include <QDialog>

#include "DoorlockSimSettings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vireo::sim {

// The simulated encoder's settings dialog: the results of the three card operations and the card
// numbers they hand back (an empty field: none). Its widgets are named after the keys of
// DoorlockSim.ini. OK stays disabled while a card number field holds no 64-bit number.
class DoorlockSimDialog : public QDialog {
 public:
  explicit DoorlockSimDialog(const EncoderSettings& settings, QWidget* parent = nullptr);

  // What the fields hold now; a field that is empty or holds no number gives none.
  EncoderSettings Settings() const;

 private:
  void UpdateOkButton();

  QCheckBox* issueResult_;
  QLineEdit* issueCardNo_;
  QCheckBox* readResult_;
  QLineEdit* readCardNo_;
  QCheckBox* eraseResult_;
  QPushButton* okButton_;
};

}  // namespace vireo::sim
