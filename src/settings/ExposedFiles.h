#pragma once

// What the start of a program says about files of its folder that others may see into: the
// files it makes are readable by their owner and group only (RestrictNewFiles), but a file that
// was there before keeps its mode, so the log says which ones others can read, and what to do.

#include <filesystem>
#include <optional>
#include <string>

namespace vireo {

enum class FileHolds { kGuestData, kPasswordHash };

// One log line (GBK) naming `file`, its mode and the command that closes it, when others than
// its owner and group may read it; none otherwise (also when it is missing).
std::optional<std::string> ReadableByOthersNotice(const std::filesystem::path& file,
                                                  FileHolds holds);

// One log line (GBK) when the settings file `file` is a symbolic link, which the program
// neither reads nor writes (its defaults apply); none otherwise.
std::optional<std::string> LinkedSettingsNotice(const std::filesystem::path& file);

// One log line (GBK) when the settings file `file` is missing (a link is there, not missing):
// every setting then takes its default. For a data folder that an installation filled, where
// the file belongs; a portable folder starts without one.
std::optional<std::string> MissingSettingsNotice(const std::filesystem::path& file);

}  // namespace vireo
