// Text from the helper made fit for a terminal: safe characters, counted in
// columns, cut and padded to a width, numbers written for people.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro {

// `text` as valid UTF-8 with every control character (which could move the
// cursor or recolour the terminal: a title comes from any web site) shown as a space.
std::string printable(std::string_view text);

// printable(), keeping line feeds: for text of several lines, such as what a tool said.
std::string printableLines(std::string_view text);

// The terminal columns printable `text` takes (a wide character two, a combining mark none).
std::size_t columnsOf(std::string_view text);

// Printable `text` cut to `columns` (ending in "…" when cut) and padded with
// spaces to exactly `columns`.
std::string fitted(std::string_view text, std::size_t columns);

// 42 -> "42%", 42.5 -> "42.5%".
std::string percentText(double percent);

// Seconds as a clock: 2 -> "0:02", 95.4 -> "1:35.4", 3725 -> "1:02:05".
std::string durationText(double seconds);

// A number as written in the helper's JSON without a trailing ".0": 25, 23.976.
std::string numberText(double value);

}  // namespace tavro
