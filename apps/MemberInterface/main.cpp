// The member-card interface program: the member-card encoder of the plug-in in its data folder
// (beside the executable unless --data-dir names another; --device-dir names the folder of the
// plug-in alone) as its device.

#include "LinkedWindow.h"
#include "modes/Modes.h"
#include "program/ProgramMain.h"

int main(int argc, char** argv) {
  return vireo::ProgramMain("MemberInterface", vireo::kModeMember, argc, argv,
                            vireo::LinkedWindow());
}
