#pragma once

// The window attached to a program: shows the main window modally until it is allowed to close,
// then releases it, which stops the listener. A request from outside to end the process (SIGTERM,
// SIGINT, a console's Ctrl+C) closes the window as a confirmed close. Main thread only; not
// reentrant.

class QApplication;

namespace vireo {

class Program;
struct WindowEntry;

// Shows `program`'s window in `application`. With a program run as a service (RunsAsService),
// a start whose listener does not run is reported (log, stderr) and throws StartFailed; every
// other box that nobody could close on a platform without a screen goes to the log.
void RunMainForm(QApplication& application, Program& program);

// The window's entry for the programs' main routine: makes the application object and runs
// RunMainForm.
const WindowEntry* WindowEntryPoint();

}  // namespace vireo
