// The pause a server asks for before the next request, in a Retry-After field:
// a number of seconds, or an HTTP date.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tavro {

// However long a server asks to wait, a transfer asks again after this at the latest.
inline constexpr std::chrono::milliseconds LONGEST_ASKED_PAUSE = std::chrono::minutes(5);

// The pause `value` asks for when read at `now`, at most LONGEST_ASKED_PAUSE;
// a date already past asks for none. Nothing when `value` is neither form.
std::optional<std::chrono::milliseconds> askedPause(const std::string& value,
                                                    std::chrono::system_clock::time_point now);

}  // namespace tavro
