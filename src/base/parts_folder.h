// The work folder ".tavro-parts" inside an output folder, where files are
// written before they take their final names. Output folders may be shared
// with other users, so this one is private: nobody else can put a link in it
// that would redirect the helper's writes.
#pragma once

#include <stdexcept>

namespace tavro {

// The work folder cannot be used; what() is a sentence for the user.
class PartsFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavro
