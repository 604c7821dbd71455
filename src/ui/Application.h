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

// The first step of every program, before any application object exists: when the text codec
// that all the program's texts depend on is not there (TextCodecProblem), says so on stderr and,
// where there is a screen to show it on, in an error box, and returns false; the program must
// then end.
bool TextCodecUsable(int& argc, char** argv);

}  // namespace vireo
