// The door-lock interface program: the room-key encoder of the plug-in in its data folder
// (beside the executable unless --data-dir names another; --device-dir names the folder of the
// plug-in alone) as its device.

#include "LinkedWindow.h"
#include "modes/Modes.h"
#include "program/ProgramMain.h"

int main(int argc, char** argv) {
  return vireo::ProgramMain("DoorlockInterface", vireo::kModeDoorlock, argc, argv,
                            vireo::LinkedWindow());
}
