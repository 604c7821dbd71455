#pragma once

// The Test command of each mode's main window. It opens a dialog of the window layer (the
// door-lock and member-card Test dialogs) or shows what the device read, so it sits here among
// the windows; everything else a mode brings to the window is in the table of modes
// (src/modes/Modes.h).

#include <functional>

class QWidget;

namespace vireo {

class Program;

// Runs with the program's device present, over `owner`.
using ModeTest = std::function<void(QWidget* owner, Program& program)>;

// The Test command of `mode`; empty for a mode without one.
ModeTest TestOf(int mode);

}  // namespace vireo
