// Why a file cannot be opened for reading, as the user should be told.
#pragma once

#include <string>

namespace quorbit {

// True when `path` names something that exists (a link is followed).
bool PathExists(const std::string& path);
// True when `path` names a directory.
bool IsDirectory(const std::string& path);

// Why `path` cannot be opened as a regular file for reading: "no such file",
// "is a directory", "is not a regular file", "permission denied" or the
// system's own words; empty when it can be.
std::string OpenFault(const std::string& path);

} // namespace quorbit
