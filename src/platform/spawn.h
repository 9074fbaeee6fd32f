// Starting a child process on this platform: an argument list, no shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavro {

// Opens a pipe whose both ends are close-on-exec. Returns false with errno set.
bool openPipe(int fds[2]);

// Asks for a larger buffer on the pipe `fd` belongs to, so a child writing fast
// blocks (and wakes its reader) less often. Best effort: nothing happens where
// the system has no such setting or refuses.
void enlargePipe(int fd);

// Starts `program` with `args` (args[0] is the program's name) and `env`, standard
// input from the null device and standard output/error on `outFd`/`errFd`. The
// child leads a process group of its own, every other descriptor is closed, signal
// dispositions are reset to their defaults and the signal mask is emptied. Returns
// the child's id, or -1 with `error` set to the errno of the failure (including a
// failure of exec itself, which posix_spawn reports here). A non-empty
// `workingDir` is the child's working folder; empty keeps the helper's own.
// Each descriptor of `passed` stays open in the child as descriptor 3, 4, ...
// in its order (read there as passedDescriptorPath(i)); no other one does.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, int outFd, int errFd, int& error,
                 const std::string& workingDir = {}, const std::vector<int>& passed = {});

// The path by which a child reads or writes the descriptor passed[index].
std::string passedDescriptorPath(std::size_t index);

// Whether each opening of a passedDescriptorPath() is a file of its own, with
// its own position (Linux: the path opens the file again), rather than a copy
// of the descriptor sharing one position with every other opening (macOS). A
// child that reads its output back while writing it (ffmpeg moving an MP4's
// index to the front) needs its own.
bool passedPathsOpenAnew();

}  // namespace tavro
