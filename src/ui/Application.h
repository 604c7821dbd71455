#pragma once

#include <QApplication>

namespace vireo {

// The application object of the programs: an exception that escapes an event handler is shown
// in the error box (ShowException) instead of ending the process, and the event loop goes on.
class Application : public QApplication {
 public:
  // `argc` and `argv` must outlive the object, as QApplication requires.
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vireo
