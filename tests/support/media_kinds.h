// More small media fixtures, and a tools folder whose ffmpeg records its arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::test {

// One second of 160x120 picture and/or tone in the named form.
void makeTenBitHevc(const std::filesystem::path& output);      // HEVC yuv420p10le, no sound (.mp4)
void makeVp9TenBit(const std::filesystem::path& output);       // VP9 yuv420p10le, no sound (.webm)
void makeProResMov(const std::filesystem::path& output);       // ProRes + PCM (.mov)
void makePictureOnly(const std::filesystem::path& output);     // H.264, no sound (.mp4)
void makeSoundOnly(const std::filesystem::path& output);       // AAC, no picture (.m4a)
void makeH264Opus(const std::filesystem::path& output);        // H.264 + Opus (.mkv or .mp4)

// Files in the containers editors meet besides the common ones, each named for
// its kind: Flash video, Windows Media video and sound, PAL DV, Core Audio
// (ALAC) and Wave64 sound.
inline const std::vector<std::string> OTHER_CONTAINER_SAMPLES = {"clip.flv", "clip.wmv", "sound.wma",
                                                                 "tape.dv",  "sound.caf", "sound.w64"};
// About a second of picture and/or tone in the container `output`'s extension
// names, with the codecs such files usually hold (ffmpeg's defaults for it).
void makeContainerSample(const std::filesystem::path& output);

// The "-format_whitelist" ffmpeg and ffprobe get: the containers the helper
// handles, without playlists and sessions.
inline const std::string HANDLED_FORMATS =
    "mov,matroska,avi,mxf,mpegts,mpeg,r3d,mp3,wav,aiff,aac,ac3,eac3,flac,ogg,flv,asf,dv,caf,w64,image2,png_pipe,jpeg_pipe,tiff_pipe,"
    "psd_pipe,exr_pipe";

// A tools folder with the system's ffprobe and tests/tools/ffmpeg_recorder.sh as ffmpeg.
void linkRecordingTools(const std::filesystem::path& toolsDir);
// The arguments the recording ffmpeg in `toolsDir` got last; empty when it never ran.
std::vector<std::string> recordedArgs(const std::filesystem::path& toolsDir);

// ffprobe's codec_name of the first stream of `type` ("video"/"audio"), or "".
std::string probeCodec(const std::filesystem::path& file, const std::string& type);
// ffprobe's format duration in seconds, or -1.
double probeDuration(const std::filesystem::path& file);

}  // namespace tavro::test
