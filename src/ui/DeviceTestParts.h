#pragma once

// What the door-lock and member-card Test dialogs share: buttons that only a click or their own
// key presses, and the line under the buttons that tells the operator what the last call did.

#include <QRect>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace vireo {

// No push button of `dialog` is pressed by Enter in another control: none is the default
// button, and none becomes it on taking the focus (QDialog's push buttons would otherwise, and
// the one after the focus would be made default when the dialog is shown). A button with the
// focus is pressed by Space, as ever. Call once the buttons are made.
void KeepButtonsOffEnter(QDialog& dialog);

// The result line ("ResultLbl"), empty at first.
QLabel* MakeResultLine(QWidget* parent, const QRect& geometry);

// Runs the device call of `button` and shows its result on `line` in words: "<caption>：成功"
// or "<caption>：失败". The line is empty while the call runs, so an error escaping the call
// leaves it empty rather than showing an earlier call's result.
void RunAndShowResult(QLabel* line, const QPushButton* button, const std::function<bool()>& call);
// The same for a call without a result: "<caption>：已执行" once it has returned.
void RunAndShowDone(QLabel* line, const QPushButton* button, const std::function<void()>& call);
// For a call that was not made because an entry did not read: "<caption>：未执行（<why>）".
void ShowNotCalled(QLabel* line, const QPushButton* button, const QString& why);

}  // namespace vireo
