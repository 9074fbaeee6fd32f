// What kind of link a pasted URL is, and the payload each kind carries.
#pragma once

#include <string>

namespace tavro {

struct Source {
  enum class Kind { ytdlp, drive, dropbox, wetransfer, frameio, direct };
  Kind kind;
  // ytdlp, dropbox, wetransfer, frameio, direct: the URL; drive: the file id.
  std::string value;

  friend bool operator==(const Source&, const Source&) = default;
};

}  // namespace tavro
