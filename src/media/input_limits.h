// Input options for ffmpeg and ffprobe that keep a file or a link to what it
// is: one media file of a kind the helper handles. Without them a playlist
// (hls, concat), a session description (sdp, rtsp) or a manifest (dash) can
// make the tool open other local files, other hosts or UDP ports.
#pragma once

#include <string>
#include <vector>

namespace tavro {

// For an input on this machine: read through "file" only, as a listed container.
std::vector<std::string> localInputLimits();
// For an input fetched over HTTP(S): the web protocols only, as a listed container.
std::vector<std::string> networkInputLimits();

}  // namespace tavro
