/*
 * Turns a link that parseWebLink cannot read into a ClientError with a sentence for the user.
 */
#include "client/link_argument.h"

#include "client/client_error.h"
#include "links/url_text.h"

namespace tavro {

void requireWebLink(const std::string& link) {
  if (!parseWebLink(link))
    throw ClientError("That doesn't look like a link: \"" + link + "\". Copy the whole address, starting with https://",
                      EXIT_UNUSABLE);
}

}  // namespace tavro
