// How deeply a request body nests arrays and objects, followed as its bytes
// arrive: a body nested deeper than any request needs is refused before
// anything parses it.
#pragma once

#include <string_view>

namespace tavro {

// The deepest nesting of arrays and objects a request body may have.
inline constexpr int MOST_BODY_NESTING = 64;

// Reads the bytes as JSON text only as far as brackets and strings go: an
// opening bracket outside a string nests one level deeper, a closing one
// returns a level. Whether the text is valid JSON is for its reader to say.
class BodyNesting {
 public:
  // Takes the next bytes of the body; false once the nesting has passed
  // MOST_BODY_NESTING, and from then on.
  bool take(std::string_view bytes);

 private:
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;  // the last byte in a string was an unescaped backslash
  bool tooDeep_ = false;
};

// The whole body at once: true when it stays within MOST_BODY_NESTING.
bool nestingAllowed(std::string_view body);

}  // namespace tavro
