// The police interface program: the ID-card reader as its device, its libraries in the data
// folder or the folder of --device-dir.

#include "LinkedWindow.h"
#include "modes/Modes.h"
#include "program/ProgramMain.h"

int main(int argc, char** argv) {
  return vireo::ProgramMain("IdReaderPolice", vireo::kModePolice, argc, argv,
                            vireo::LinkedWindow());
}
