// The helper's one logger: one line per event on standard output.
#pragma once

#include <string_view>

namespace tavro {

// Writes "[" + UTC time (2025-03-01T09:15:02Z) + "] " + message + "\n" as one
// whole line. Control characters inside the message are written as visible
// escapes (\n, \r, \t, \xNN) so text from clients can never forge a line.
void log(std::string_view message);

}  // namespace tavro
