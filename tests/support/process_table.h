// Which processes the system lists, and in what state: to find out what a
// program started and whether it is gone.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavro::test {

// The processes whose parent is `parent`, including those that have ended and
// wait to be reaped.
std::vector<pid_t> childrenOf(pid_t parent);

// The processes of process group `group` that have not ended (one that has
// ended but waits to be reaped is left out).
std::vector<pid_t> livingInGroup(pid_t group);

// Whether process `pid` is stopped (SIGSTOP and the like).
bool isStopped(pid_t pid);

// Whether the arguments of any process listed now contain `text`, as any
// local user can read them from the process list.
bool anyArgumentsContain(const std::string& text);

}  // namespace tavro::test
