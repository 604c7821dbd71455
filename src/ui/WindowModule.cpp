// The window module: the one symbol the programs look up when they show their window.

#include "program/ProgramMain.h"
#include "ui/RunInterface.h"

extern "C" __attribute__((visibility("default"))) const vireo::WindowEntry* vireo_window_entry() {
  return vireo::WindowEntryPoint();
}
