/*
 * Counts open brackets through JSON text, skipping those inside strings; the state lives in
 * BodyNesting, so a string or an escape may be split between calls to take().
 */
#include "http/body_nesting.h"

namespace tavro {

bool BodyNesting::take(std::string_view bytes) {
  for (const char c : bytes) {
    if (tooDeep_) return false;
    if (inString_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        inString_ = false;
      continue;
    }
    switch (c) {
      case '"':
        inString_ = true;
        break;
      case '[':
      case '{':
        // The 64th open bracket passes; the 65th sets the flag, which nothing clears.
        tooDeep_ = ++depth_ > MOST_BODY_NESTING;
        break;
      case ']':
      case '}':
        // An unbalanced closing bracket is the JSON reader's to refuse.
        if (depth_ > 0) --depth_;
        break;
      default:
        break;
    }
  }
  return !tooDeep_;
}

bool nestingAllowed(std::string_view body) {
  BodyNesting nesting;
  return nesting.take(body);
}

}  // namespace tavro
