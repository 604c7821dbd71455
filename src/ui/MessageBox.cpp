#include "ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "text/QtText.h"

namespace vireo {

namespace {

// The hook belongs to the application object, as a child of it: it goes with the application,
// and a process holds no box state of its own.
class HookHolder : public QObject {
 public:
  explicit HookHolder(QObject* application) : QObject(application) {
    setObjectName(QStringLiteral("MessageBoxHook"));
  }
  MessageBoxHook hook;
};

HookHolder* Holder(bool make) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return nullptr;
  auto* holder = static_cast<HookHolder*>(application->findChild<QObject*>(
      QStringLiteral("MessageBoxHook"), Qt::FindDirectChildrenOnly));
  if (holder == nullptr && make) holder = new HookHolder(application);
  return holder;
}

MessageBoxHook Hook() {
  const HookHolder* holder = Holder(false);
  return holder != nullptr ? holder->hook : MessageBoxHook();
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

void SetMessageBoxHook(MessageBoxHook hook) {
  if (HookHolder* holder = Holder(hook != nullptr)) holder->hook = std::move(hook);
}

void ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon) {
  // A copy: the hook may replace itself.
  if (const MessageBoxHook hook = Hook()) {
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
