// A link given on the command line.
#pragma once

#include <string>

namespace tavro {

// Throws ClientError (EXIT_UNUSABLE) unless `link` reads as an http or https
// address, as the helper reads a pasted link.
void requireWebLink(const std::string& link);

}  // namespace tavro
