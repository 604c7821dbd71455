#pragma once

#include <QDialog>
#include <functional>

#include "text/DateTime.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vireo {

class RecordStore;
class TBaseDoorlock;
class TSysOption;

// Drives the door-lock encoder by hand: port, beeper, and writing, reading and
// erasing a card. Writing runs the request handler's issue steps on the entered stay, unmoved by
// the delay settings, with the record store and settings of the program. The result line under
// the buttons tells the last call and its result; no message box reports one. A date-time that
// does not read is shown in the error box and nothing is called. Enter presses no button.
// Main thread only; what it is given must outlive it.
class TDoorlockTestForm : public QDialog {
 public:
  // `clock` gives the time of the records the write leaves.
  TDoorlockTestForm(TBaseDoorlock& device, const TSysOption& settings, RecordStore* store,
                    QWidget* owner = nullptr, std::function<TDateTime()> clock = Now);

  // In tab order.
  QPushButton* OpenPortBtn;
  QPushButton* ClosePortBtn;
  QLineEdit* CardNoTxt;
  QLineEdit* RoomNoTxt;
  QLineEdit* RoomFloorCodeTxt;
  QLineEdit* RoomBuildingCodeTxt;
  QPushButton* ReadCardBtn;
  QPushButton* WriteCardBtn;
  QPushButton* EraseCardBtn;
  QLineEdit* CheckInDateTimeTxt;
  QLineEdit* CheckOutDateTimeTxt;
  QPushButton* beepBtn;
  QCheckBox* IsCopyCheckBox;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label1;
  // Not tabbed to: what the last call did, empty until the first.
  QLabel* ResultLbl;

  void FormCreate();
  void OpenPortBtnClick();
  void ClosePortBtnClick();
  void beepBtnClick();
  void ReadCardBtnClick();
  // Throws ConvertError, before anything is called, for a date-time that does not read; its
  // message names the edit, the text and the format to use.
  void WriteCardBtnClick();
  void EraseCardBtnClick();

 private:
  TBaseDoorlock& device_;
  const TSysOption& settings_;
  RecordStore* store_;
  std::function<TDateTime()> clock_;
};

// The Test command of door-lock mode: the dialog over `owner`, modal, released when it closes.
void ShowDoorlockTest(QWidget* owner, TBaseDoorlock& device, const TSysOption& settings,
                      RecordStore* store, std::function<TDateTime()> clock = Now);

}  // namespace vireo
