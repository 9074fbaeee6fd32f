// Naming rules shared by everything that puts files into an output folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace tavro {

// 65.9 -> "1m05s", 3725 -> "1h02m05s".
std::string stamp(double seconds);
// The first of dir/name.ext, dir/name 2.ext, ... that no entry uses. Only tests.
std::filesystem::path uniqueURL(const std::filesystem::path& dir, const std::string& name,
                                const std::string& ext = "");
// Candidate n of the numbering: "name.ext" for 1, then "name 2.ext", "name 3.ext", ...
// (no dot when `ext` is empty).
std::string numberedName(const std::string& name, const std::string& ext, long long n);
// A server-suggested name made safe to use as one file name: no separators,
// no white space around it, no leading dot, and at most 180 characters and 200
// bytes, a longer name shortened at a character boundary before its extension.
std::string safeName(std::string_view name);

// The claiming forms of uniqueURL: each takes the first free name atomically and
// moves on to the next number when another writer got there first, so no step
// ever replaces a file it did not create.

// Creates an empty file exclusively at the first free name and returns its path.
std::filesystem::path claimUniqueFile(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& ext);
// A file claimed by claimUniqueFileOpen: its name and the descriptor it was created through.
struct ClaimedFile {
  std::filesystem::path path;
  UniqueFd fd;
};
// As claimUniqueFile, keeping the new file open for writing. A link at a
// candidate name counts as taken and is never followed.
ClaimedFile claimUniqueFileOpen(const std::filesystem::path& dir, const std::string& name, const std::string& ext);
// Renames `from` to the first free name without ever replacing an entry. On
// another volume it copies into a name it claimed, through the descriptor that
// claimed it, so a link put at that name meanwhile never receives the bytes.
// Throws std::filesystem::filesystem_error when the move fails.
std::filesystem::path moveToUnique(const std::filesystem::path& from,
                                   const std::filesystem::path& dir, const std::string& name,
                                   const std::string& ext);
// Creates a new folder at the first free name.
std::filesystem::path makeUniqueDir(const std::filesystem::path& dir, const std::string& name);

}  // namespace tavro
