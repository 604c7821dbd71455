#pragma once

#include <filesystem>
#include <functional>

namespace vireo {

class Application;

// The main routine of every program: reads the command line (--help, --version, --data-dir,
// --device-dir; CommandLine.h) and refuses a wrong one or an unusable data folder with a line on
// stderr and exit status 2, before any window; refuses to start without a usable GBK codec; then
// the start-up objects from the data folder (the executable's folder when none is given), the
// application object, then `run` with the folder of the device libraries (--device-dir, else the
// data folder; it makes the program's device and calls its host entry), then shut-down, also when
// `run` ends in an error. An error is printed to stderr with `name`. With --data-dir a start whose
// listener cannot start ends with status 1 once reported (RunsAsService). Returns the exit
// status.
int ProgramMain(const char* name, int& argc, char** argv,
                const std::function<void(Application&, const std::filesystem::path&)>& run);

}  // namespace vireo
