/*
 * Makes the widgets of the fixed-size dialogs and wires their clicks. The public button makers
 * share one private MakeButton that takes an icon, and pictures and password edits build on the
 * plain label and edit. The parent owns what is made here, so callers keep bare pointers and
 * delete nothing.
 */
#include "ui/FormSetup.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "ui/Images.h"
#include "ui/MessageBox.h"

namespace vireo {

namespace {

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QIcon& glyph, const QRect& geometry) {
  auto* button = new QPushButton(glyph, caption, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

void SetUpFixedDialog(QDialog& dialog, const QString& caption, int width, int height,
                      int pointSize) {
  dialog.setWindowTitle(caption);
  dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  dialog.setFixedSize(width, height);
  // A copy of the dialog's font with only the size changed, so the family stays the default one.
  QFont font = dialog.font();
  font.setPointSize(pointSize);
  dialog.setFont(font);
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption,
                  const QRect& geometry) {
  auto* label = new QLabel(caption, parent);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(name);
  label->setGeometry(geometry);
  return label;
}

QLabel* MakePicture(QWidget* parent, const QString& name, const QPixmap& picture, int x, int y) {
  QLabel* label = MakeLabel(parent, name, QString(), QRect(QPoint(x, y), picture.size()));
  label->setPixmap(picture);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& text,
                    const QRect& geometry) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setGeometry(geometry);
  return edit;
}

QLineEdit* MakePasswordEdit(QWidget* parent, const QString& name, const QRect& geometry) {
  QLineEdit* edit = MakeEdit(parent, name, QString(), geometry);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& geometry) {
  // The empty icon selects the private overload and leaves the button with its caption alone.
  return MakeButton(parent, name, caption, QIcon(), geometry);
}

QPushButton* MakeOkButton(QWidget* parent, const QString& name, const QString& caption,
                          const QRect& geometry) {
  QPushButton* button = MakeButton(parent, name, caption, OkGlyph(), geometry);
  button->setDefault(true);
  return button;
}

QPushButton* MakeCancelButton(QWidget* parent, const QString& name, const QString& caption,
                              const QRect& geometry) {
  return MakeButton(parent, name, caption, CancelGlyph(), geometry);
}

void SetTabOrder(std::initializer_list<QWidget*> widgets) {
  QWidget* previous = nullptr;
  for (QWidget* widget : widgets) {
    // Links neighbours: {A, B, C} gives the calls (A, B) and (B, C). The widgets must already be
    // in the same window; a list of one makes no call.
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

void OnClick(QPushButton* button, std::function<void()> handler) {
  // `button` is also the context object, so the connection ends with it. The lambda owns the
  // handler, and what that captures by reference or pointer, such as a dialog's `this`, must stay
  // alive while the button can be clicked.
  QObject::connect(button, &QPushButton::clicked, button,
                   [handler = std::move(handler)] { RunGuarded(handler); });
}

}  // namespace vireo
