#pragma once

// The files of the simulated ID-card libraries, in the process's working directory.

namespace vireo::sim {

inline constexpr const char* kIdCardSimIni = "IdCardSim.ini";
inline constexpr const char* kIdCardSimTrace = "IdCardSim.trace";

}  // namespace vireo::sim
