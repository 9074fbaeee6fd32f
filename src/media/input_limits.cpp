#include "media/input_limits.h"

namespace tavro {

namespace {

// The demuxers of the containers the helper downloads, converts and cuts:
// movies and sound files (Flash video, Windows Media, DV tapes, Core Audio and
// Wave64 sound among them), camera formats ffmpeg reads, and single pictures.
// ffmpeg matches each short name of a demuxer ("mov" stands for mov, mp4, m4a,
// 3gp; "matroska" for matroska and webm). Left out on purpose: hls, concat,
// sdp, rtsp, dash and every other format that opens further inputs.
constexpr const char* CONTAINERS =
    "mov,matroska,avi,mxf,mpegts,mpeg,r3d,mp3,wav,aiff,aac,ac3,eac3,flac,ogg,flv,asf,dv,caf,w64,"
    "image2,png_pipe,jpeg_pipe,tiff_pipe,psd_pipe,exr_pipe";

}  // namespace

std::vector<std::string> localInputLimits() {
  return {"-protocol_whitelist", "file", "-format_whitelist", CONTAINERS};
}

std::vector<std::string> networkInputLimits() {
  return {"-protocol_whitelist", "http,https,tls,tcp,crypto", "-format_whitelist", CONTAINERS};
}

}  // namespace tavro
