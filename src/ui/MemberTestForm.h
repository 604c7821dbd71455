#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vireo {

class TBaseMember;

// Drives the member-card encoder by hand: port, beeper, reading a card and
// writing a card number, for the kind of card chosen in the type box. The result line under the
// buttons tells the last call and its result; it shows no message box of its own. Enter presses
// no button, and text typed into the type box never becomes an item. Closing it leaves the port
// as it is. Main thread only; the device must outlive it.
class TMemberTestForm : public QDialog {
 public:
  explicit TMemberTestForm(TBaseMember& device, QWidget* owner = nullptr);

  // In tab order.
  QPushButton* OpenPortBtn;
  QPushButton* ClosePortBtn;
  QLineEdit* CardNoEdit;
  QLineEdit* PasswordEdit;
  QPushButton* ReadCardBtn;
  QPushButton* WriteCardBtn;
  QPushButton* beepBtn;
  QComboBox* ChannelCmb;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  // Not tabbed to: what the last call did, empty until the first.
  QLabel* ResultLbl;

  // The kind of card of the type box: the hotel's own card only for exactly its item's text,
  // the alliance card for any other text.
  std::int32_t Channel() const;

  void OpenPortBtnClick();
  void ClosePortBtnClick();
  void beepBtnClick();
  // Shows the card number and password the device set (empty when it set none), whatever the
  // read's result.
  void ReadCardBtnClick();
  // Writes the card number as it stands in its edit, untrimmed, with no other texts.
  void WriteCardBtnClick();

 private:
  TBaseMember& device_;
};

// The Test command of member-card mode: the dialog without an owner, modal, released when it
// closes.
void ShowMemberTest(TBaseMember& device);

}  // namespace vireo
