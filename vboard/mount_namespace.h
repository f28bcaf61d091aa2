// The private mount namespace COMMAND runs in: the host's mount table is
// never touched, and the namespace, with every mount made in it, goes when
// its last process ends.
#pragma once

#include <set>
#include <string>

namespace vboard {

// Unshares the mount namespace (as root), or a user and mount namespace
// with the caller as its root (otherwise), and makes every mount private.
// false with *why saying what is missing.
bool enterPrivateNamespace(std::string* why);

// Puts a tmpfs over directory with its entries bound back (directories,
// files and devices bound, symbolic links copied), but those named in
// leaveOut, so that their places can be taken. The directory is created
// first when it is missing.
bool replaceDirectory(const std::string& directory, const std::set<std::string>& leaveOut, std::string* why);

// Binds source at target, creating target as an empty directory or file.
bool bindAt(const std::string& source, const std::string& target, bool directory, std::string* why);

}  // namespace vboard
