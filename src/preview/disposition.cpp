#include "preview/disposition.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

#include "preview/text.h"

namespace tavro {
namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

Code compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
  if (!code) throw std::logic_error("bad pattern: " + std::string(pattern));
  return code;
}

// The [start, end) of the first match of `code` in `subject`, if any.
std::optional<std::pair<std::size_t, std::size_t>> firstMatch(const pcre2_code* code,
                                                              std::string_view subject) {
  MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) throw std::bad_alloc();
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             0, data.get(), nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  return std::make_pair(ovector[0], ovector[1]);
}

}  // namespace

std::optional<std::string> dispositionName(std::string_view value) {
  // Compiled once; a compiled pattern may be matched from many threads, each
  // with its own match data.
  static const Code name = compile(R"re(filename\*?=(?:UTF-8'')?"?([^";]+)"?)re");
  static const Code prefix = compile(R"re(^filename\*?=(?:UTF-8'')?"?)re");

  // PCRE2 in UTF mode refuses subjects that are not UTF-8.
  const std::string text = headerText(value);
  const auto found = firstMatch(name.get(), text);
  if (!found) return std::nullopt;
  std::string rest = text.substr(found->first, found->second - found->first);
  if (const auto lead = firstMatch(prefix.get(), rest)) rest.erase(lead->first, lead->second - lead->first);
  if (!rest.empty() && rest.back() == '"') rest.pop_back();
  rest = percentDecodedOr(rest);
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace tavro
