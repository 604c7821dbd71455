#pragma once

// The window of a program run as its service runs it (with --data-dir): what nobody at a screen
// sees goes to the log and stderr, and a start that fails ends the program.

#include <QString>
#include <vector>

#include "ui/MessageBox.h"

namespace vireo {

class Program;
class TLogFile;

// From the making of the main window to the end of the run: every box goes through here. On a
// platform without a screen (offscreen, minimal) nobody could close a box: its text goes to the
// log instead (an error box as an error). Where there is a screen the box is shown as always.
// The error boxes of the window's start are kept for the start's report. Main thread; `log`
// must outlive it.
class ServiceBoxes {
 public:
  explicit ServiceBoxes(TLogFile& log);
  ~ServiceBoxes();
  ServiceBoxes(const ServiceBoxes&) = delete;
  ServiceBoxes& operator=(const ServiceBoxes&) = delete;

  // When the program's listener is not listening: writes the start's error boxes (or, without
  // any, that the listener did not start) as one error entry of the log, the same text on stderr
  // unless the log's mirror already put it there, and throws StartFailed. Ends the start: later
  // boxes are not kept.
  void EndStart(const Program& program);

 private:
  TLogFile& log_;
  MessageBoxHook hook_;
  bool screen_ = false;
  bool starting_ = true;
  std::vector<QString> startErrors_;
};

}  // namespace vireo
