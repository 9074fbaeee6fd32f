// Naming rules shared by everything that puts files into an output folder.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// 65.9 -> "1m05s", 3725 -> "1h02m05s".
std::string stamp(double seconds);
// Candidate n of the numbering: "name.ext" for 1, then "name 2.ext", "name 3.ext", ...
// (no dot when `ext` is empty).
std::string numberedName(const std::string& name, const std::string& ext, long long n);
// A server-suggested name made safe to use as one file name: no separators,
// no white space around it, no leading dot, and at most 180 characters and 200
// bytes, a longer name shortened at a character boundary before its extension.
std::string safeName(std::string_view name);

}  // namespace tavro
