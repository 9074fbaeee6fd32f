/*
 * Parses by eating the view from the front: each helper drops what it read only on success, so the
 * order of calls is the grammar and the first mismatch gives nothing.
 */
#include "downloads/content_range.h"

#include <charconv>

namespace tavro {

namespace {

// Reads an unsigned decimal number at the front of `text` and drops it; nothing when there is none.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;  // from_chars takes a sign
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits sets an error here, so the field is refused, not clipped.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool takeChar(std::string_view& text, char wanted) {
  if (text.empty() || text.front() != wanted) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view field) {
  constexpr std::string_view unit = "bytes ";
  if (!field.starts_with(unit)) return std::nullopt;
  field.remove_prefix(unit.size());
  ContentRange range;
  const auto first = takeNumber(field);
  if (!first || !takeChar(field, '-')) return std::nullopt;
  const auto last = takeNumber(field);
  if (!last || *last < *first || !takeChar(field, '/')) return std::nullopt;
  range.first = *first;
  range.last = *last;
  // The star must be all that is left; total then keeps its -1.
  if (field == "*") return range;
  const auto total = takeNumber(field);
  // `last` is inclusive, so "bytes 0-99/100" passes and "bytes 0-99/99" does not. Text after the
  // total is refused too.
  if (!total || !field.empty() || *total <= *last) return std::nullopt;
  range.total = *total;
  return range;
}

}  // namespace tavro
