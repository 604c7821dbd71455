#pragma once

#include <functional>

namespace vireo {

class Application;

// The main routine of every program: refuses to start without a usable GBK codec, then the
// start-up objects from the executable's folder, the
// application object, then `run` (which makes the program's device and calls its host entry),
// then shut-down, also when `run` ends in an error. An error is printed to stderr with `name`.
// Returns the exit status.
int ProgramMain(const char* name, int& argc, char** argv,
                const std::function<void(Application&)>& run);

}  // namespace vireo
