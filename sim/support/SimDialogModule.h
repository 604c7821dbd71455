#pragma once

// A simulated encoder's settings dialog lives in a module of its own beside the plug-in's file
// (lib<plug-in>_dialog.so), the one part linked with Qt's widget libraries: the plug-in itself
// needs QtCore only, so that a host without windows (a service) never maps the widget libraries.

namespace vireo::sim {

// The C function that a dialog module exports: shows the dialog modally, saves what OK confirms.
// Nothing it throws leaves it.
inline constexpr const char* kSettingsDialogEntry = "VireoSimShowSettingsDialog";
using SettingsDialogEntry = void (*)();

// ShowOption of a simulated encoder. When the host has windows, loads the dialog module
// `moduleFileName` from the folder of the plug-in's own file (as the real path names it, so a
// link to the plug-in, or the /proc/self/fd name the host loaded it by, leads to where the
// plug-in lies), which then stays loaded, and shows its dialog. Appends "ShowOption" to the trace
// `traceFileName`, or, when the module cannot be loaded or lacks its entry, "ShowOption -> no
// settings dialog: " and the reason, and shows nothing.
void ShowDialogFromModule(const char* moduleFileName, const char* traceFileName);

}  // namespace vireo::sim
