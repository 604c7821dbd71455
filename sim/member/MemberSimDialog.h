#pragma once

#include <QDialog>
#include <array>

#include "MemberSimSettings.h"

class QCheckBox;
class QLineEdit;

namespace vireo::sim {

// The simulated encoder's settings dialog: the results of the two card operations and the texts
// that ReadCard hands out. Its widgets are named after the keys of MemberSim.ini: a check box for
// each result; for each text a line edit, and a check box "<key>Set" that says whether the text is
// handed out at all (unchecked: the key is left out; checked with an empty edit: an empty text).
class MemberSimDialog : public QDialog {
 public:
  explicit MemberSimDialog(const MemberSimSettings& settings, QWidget* parent = nullptr);

  // What the fields hold now.
  MemberSimSettings Settings() const;

 private:
  QCheckBox* writeResult_;
  QCheckBox* readResult_;
  std::array<QCheckBox*, kReadOutputs.size()> outputSet_{};
  std::array<QLineEdit*, kReadOutputs.size()> outputText_{};
};

}  // namespace vireo::sim
