#pragma once

// The pieces the fixed-size dialogs are built from. Every widget made here is a child of
// `parent`, named `name` (its object name) and placed at `geometry` in client coordinates.

#include <QRect>
#include <QString>
#include <functional>
#include <initializer_list>

class QDialog;
class QLabel;
class QLineEdit;
class QPixmap;
class QPushButton;
class QWidget;

namespace vireo {

// A fixed-size dialog: `caption`, a client area of `width` by `height` pixels and the system's
// default font at `pointSize`. The fonts the forms were designed with are Windows fonts; the
// default font (with Noto CJK behind it for Chinese) stands in for them everywhere.
void SetUpFixedDialog(QDialog& dialog, const QString& caption, int width, int height,
                      int pointSize);

// A label of plain text: whatever it is given later (a result, a device's word) is never
// read as markup.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption,
                  const QRect& geometry);
// A label showing `picture` at its own size, its top left corner at `x`, `y`.
QLabel* MakePicture(QWidget* parent, const QString& name, const QPixmap& picture, int x, int y);
// A one-line edit showing `text`.
QLineEdit* MakeEdit(QWidget* parent, const QString& name, const QString& text,
                    const QRect& geometry);
// A one-line edit that shows every character masked.
QLineEdit* MakePasswordEdit(QWidget* parent, const QString& name, const QRect& geometry);

// A plain push button.
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& geometry);
// Push buttons with the OK or Cancel glyph; the OK button is the default button (Enter).
QPushButton* MakeOkButton(QWidget* parent, const QString& name, const QString& caption,
                          const QRect& geometry);
QPushButton* MakeCancelButton(QWidget* parent, const QString& name, const QString& caption,
                              const QRect& geometry);

// Tab moves through `widgets` in the order given.
void SetTabOrder(std::initializer_list<QWidget*> widgets);

// Runs `handler` on every click of `button`; an exception escaping it is shown in the error box
// and the dialog stays as it is.
void OnClick(QPushButton* button, std::function<void()> handler);

}  // namespace vireo
