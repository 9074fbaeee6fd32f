// Refusals that downloads and previews of a link share word for word.
#pragma once

namespace tavro {

inline constexpr const char* NOT_A_LINK_MESSAGE =
    "That doesn't look like a link. Copy the whole address, starting with https://";

inline constexpr const char* FRAMEIO_MESSAGE =
    "Frame.io share pages need you signed in, so Quorvel can't open them. In Frame.io press "
    "Download, then in your browser's downloads list right-click the file, choose Copy Download "
    "Link, and paste that here.";

}  // namespace tavro
