#include "ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "text/QtText.h"

namespace vireo {

namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QString PromptCaption() { return QStringLiteral(u"提示"); }

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon) {
  if (Hook()) {
    // A copy: the hook may replace itself.
    const MessageBoxHook hook = Hook();
    hook(MessageRequest{text, caption, icon});
    return;
  }
  MakeMessageBox(parent != nullptr ? parent : QApplication::activeWindow(),
                 MessageRequest{text, caption, icon})
      ->exec();
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request) {
  auto box = std::make_unique<QMessageBox>(BoxIcon(request.icon), request.caption, request.text,
                                           QMessageBox::Ok, parent);
  // A box shows paths, a device's or a driver's message, a typed filter: never markup.
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  return box;
}

void ShowError(const QString& message) {
  ShowMessage(nullptr, message, QApplication::applicationName(), MessageIcon::Error);
}

void ShowException(const std::exception& error) { ShowError(QStringFromGbk(error.what())); }

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowError(QStringLiteral("Unknown error"));
  }
}

}  // namespace vireo
