#pragma once

namespace vireo {

class Program;

// What the window brings to a program: kept in a library of its own (the window module), so that
// a program run without a window never loads the window's libraries.
struct WindowEntry {
  // Shows the program's main window until it may close; returns the exit status. Throws
  // StartFailed when the start failed and has been reported.
  int (*Run)(Program& program, int& argc, char** argv);
  // Shows `text` (UTF-8) in an error box where there is a screen to show it on.
  void (*ShowStartProblem)(int& argc, char** argv, const char* text);
};

// The name of the function the window module exports: `const WindowEntry* vireo_window_entry()`.
inline constexpr const char* kWindowEntrySymbol = "vireo_window_entry";
// The window module's base name, beside the executables.
inline constexpr const char* kWindowModuleName = "vireo_window";

// The main routine of every program: reads the command line (--help, --version, --data-dir,
// --device-dir, --no-window; CommandLine.h) and refuses a wrong one or an unusable data folder
// with a line on stderr and exit status 2, before anything else; refuses to start without a
// usable GBK codec; then makes the program of `mode` from the data folder (the executable's
// folder when none is given) with its device from --device-dir (else the data folder), and runs
// it: with the window (`window`, or else the window module beside the executable) or, with
// --no-window, without one. An error is printed to stderr with `name`. With --data-dir or
// --no-window a start whose listener cannot start ends with status 1 once reported. Returns the
// exit status.
int ProgramMain(const char* name, int mode, int& argc, char** argv,
                const WindowEntry* window = nullptr);

// Runs `program` without a window until a request to end it (SIGTERM, SIGINT): the listener
// starts, what a box would have said at the start goes to the log and stderr, and a start whose
// listener fails throws StartFailed once reported. Returns the exit status.
int RunWithoutWindow(Program& program, int& argc, char** argv);

}  // namespace vireo
