// Reading a whole file into memory with a bound: an endless device (/dev/zero), a pipe that
// never closes or a file that grows while it is read ends in "no-memory" once `limit` bytes have
// come, instead of filling memory until the process is killed.
#pragma once

#include <cstddef>
#include <string>

namespace vanto {

// False when the path cannot be opened or read, or names a directory. Raises "no-memory" when
// the data would pass `limit` bytes.
bool read_file_bounded(const char* path, std::string& out, size_t limit);

}  // namespace vanto
