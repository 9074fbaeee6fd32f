/*
 * Compiles an expression once in the constructor and runs it in find, which allocates match data
 * per call and copies the matched text out, so the result does not depend on the subject staying
 * alive.
 */
#include "base/pattern.h"

#include <stdexcept>

namespace tavro {

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

}  // namespace

Pattern::Pattern(std::string_view expression) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                            PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
  if (!code_) throw std::invalid_argument("bad regular expression: " + std::string(expression));
}

std::optional<std::string> Pattern::find(std::string_view subject) const {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  if (!data) throw std::bad_alloc();
  const int found = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                                data.get(), nullptr);
  // Negative codes cover a plain no-match as well as errors such as malformed UTF-8 or an exceeded
  // match limit, so callers cannot tell these apart.
  if (found <= 0) return std::nullopt;
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
  return std::string(subject.substr(offsets[0], offsets[1] - offsets[0]));
}

}  // namespace tavro
