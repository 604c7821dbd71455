#pragma once

// The window a program shows: from the window module beside it where the build makes one,
// else linked in.

#include "program/ProgramMain.h"
#ifndef VIREO_WINDOW_MODULE
#include "ui/RunInterface.h"
#endif

namespace vireo {

inline const WindowEntry* LinkedWindow() {
#ifdef VIREO_WINDOW_MODULE
  return nullptr;
#else
  return WindowEntryPoint();
#endif
}

}  // namespace vireo
