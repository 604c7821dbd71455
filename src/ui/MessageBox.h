#pragma once

// Every message box and error box of the program goes through here, so that a test can take the
// boxes instead of the screen and answer them without a modal loop.

#include <QString>
#include <exception>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace vireo {

enum class MessageIcon { None, Information, Error };

struct MessageRequest {
  QString text;
  QString caption;
  MessageIcon icon = MessageIcon::None;
};

// The caption of the program's own messages.
QString PromptCaption();

// While a hook is set no box is shown: the hook receives each request instead, on the thread
// that asked (the main thread). An empty hook brings the real boxes back. The hook is the
// application object's and goes with it; without one, nothing is set. Main thread only.
using MessageBoxHook = std::function<void(const MessageRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

// A modal box with `text`, `caption`, `icon` and an OK button, over `parent` (or over the active
// window when null). Returns when the box is closed.
void ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon);
// The box ShowMessage shows for `request`, made but not shown (the screenshots take it).
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const MessageRequest& request);

// The error box of the application object: the application's title as caption, the error's
// message as text (GBK, as every text of the program), an error icon.
void ShowError(const QString& message);
void ShowException(const std::exception& error);

// Runs an event handler; an exception that escapes it is shown in the error box and goes no
// further, so the window that raised it stays usable.
void RunGuarded(const std::function<void()>& handler);

}  // namespace vireo
