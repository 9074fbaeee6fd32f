// A compiled PCRE2 regular expression with Unicode classes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tavro {

// Compiled once with UTF and UCP, so \p{N}, \d and friends follow Unicode; safe
// to share between threads (each search makes its own match data).
class Pattern {
 public:
  // Throws std::invalid_argument when `expression` does not compile.
  explicit Pattern(std::string_view expression);

  // The text of the first match in `subject`, or nothing. A subject that is not
  // valid UTF-8 never matches.
  std::optional<std::string> find(std::string_view subject) const;
  bool matches(std::string_view subject) const { return find(subject).has_value(); }

 private:
  struct CodeDeleter {
    void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
  };
  std::unique_ptr<pcre2_code, CodeDeleter> code_;
};

}  // namespace tavro
