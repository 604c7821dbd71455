/*
 * Keeps Enter from pressing a dialog's buttons and writes the outcome of device calls on a label.
 * The outcome starts with the caption of the button concerned, so one line can serve a whole
 * dialog.
 */
#include "ui/DeviceTestParts.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "ui/FormSetup.h"

namespace vireo {

namespace {

// The full-width colon of the program's Chinese texts.
QString Outcome(const QPushButton* button, const QString& outcome) {
  return button->text() + QStringLiteral(u"：") + outcome;
}

}  // namespace

void KeepButtonsOffEnter(QDialog& dialog) {
  // findChildren also looks inside nested widgets, but finds only the buttons that exist at this
  // moment.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
}

QLabel* MakeResultLine(QWidget* parent, const QRect& geometry) {
  QLabel* line = MakeLabel(parent, QStringLiteral("ResultLbl"), QString(), geometry);
  line->setAlignment(Qt::AlignCenter);
  return line;
}

void RunAndShowResult(QLabel* line, const QPushButton* button, const std::function<bool()>& call) {
  line->clear();
  const bool succeeded = call();
  // Reached only when the call returns; false means a reported failure, while an exception skips
  // this line.
  line->setText(Outcome(button, succeeded ? QStringLiteral(u"成功") : QStringLiteral(u"失败")));
}

void RunAndShowDone(QLabel* line, const QPushButton* button, const std::function<void()>& call) {
  line->clear();
  call();
  line->setText(Outcome(button, QStringLiteral(u"已执行")));
}

void ShowNotCalled(QLabel* line, const QPushButton* button, const QString& why) {
  line->setText(Outcome(button, QStringLiteral(u"未执行（") + why + QStringLiteral(u"）")));
}

}  // namespace vireo
