#pragma once

// The programs' command line. Without options a program keeps everything beside its executable,
// as a portable folder does; an installed service names its data folder with --data-dir.

#include <filesystem>
#include <string>

namespace vireo {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  // The folder given with --data-dir; empty when none was given.
  std::filesystem::path dataDir;
  // The folder given with --device-dir, the only one the device libraries are loaded from; empty
  // when none was given (they then come from the data folder). A service names a folder that only
  // root may write, so that the service itself cannot put a library there for its next start.
  std::filesystem::path deviceDir;
  // --no-window: the program serves without a window (as its service does): no window library
  // is loaded, and a start whose listener fails ends it.
  bool noWindow = false;
  // For kError: what is wrong with the command line (UTF-8).
  std::string error;
};

// Reads the options after argv[0]: --help (-h), --version, --data-dir DIR (--data-dir=DIR),
// --device-dir DIR (--device-dir=DIR), --no-window. --help and --version act at once, whatever
// follows them; anything else (an unknown option, an option given twice, one without its folder, an
// argument) is an error.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help for the program `name` (UTF-8, ends with a line break).
std::string UsageText(const char* name);
// The line of --version: the program's name and the project's version.
std::string VersionText(const char* name);

// Why the program cannot keep its files in `dir` (UTF-8): it is missing, not a folder, or the
// running user cannot read and write in it. Empty when it can.
std::string DataDirProblem(const std::filesystem::path& dir);

}  // namespace vireo
