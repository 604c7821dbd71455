#pragma once

// The interface modes wired into the host, and the start-up and shut-down that every program
// runs around it. This is the one place that knows every mode; the host knows none.

#include <filesystem>

namespace vireo {

// Registers the title, listener port and request handler of every mode this build serves.
void RegisterModes();

// The process-wide objects, in their order: the host's (port settings, log, system settings),
// then the card-issue record store, opened from the [RecordStore] section of Option.ini (a
// store out of reach is logged and tried again at its next use). Registers the modes too.
void StartUpProgram(const std::filesystem::path& dir);
// Releases the record store (closing its database) and then the host's log writer. Call only
// after the listener has stopped and the device has been released.
void ShutDownProgram();

}  // namespace vireo
