// The work folder ".tavro-parts" inside an output folder, where files are
// written before they take their final names. Output folders may be shared
// with other users, so this one is private: nobody else can put a link in it
// that would redirect the helper's writes.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tavro {

// The work folder cannot be used; what() is a sentence for the user.
class PartsFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of `folder`'s work folder, created with mode 0700 when missing
// (`folder` too) and tightened to it when found wider. Throws PartsFolderError when it cannot be
// made ("Can't write to <folder>.") or when the entry is a link, not a folder,
// or owned by another user.
std::filesystem::path ensurePartsFolder(const std::filesystem::path& folder);

}  // namespace tavro
