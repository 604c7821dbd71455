#pragma once

#include <dirent.h>

#include <cstddef>

namespace vireo::test {

// How many descriptors the process holds open now (Linux: the entries of /proc/self/fd, less the
// one that lists them); 0 where they cannot be listed.
inline std::size_t OpenDescriptorCount() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(fds);
  return count - 1;
}

}  // namespace vireo::test
