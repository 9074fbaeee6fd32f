#include "support/process_table.h"

#if defined(__APPLE__)
#include <libproc.h>
#include <sys/proc.h>
#include <sys/proc_info.h>
#include <sys/sysctl.h>

#include <cstdint>
#else
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#endif

namespace tavro::test {

#if defined(__APPLE__)

namespace {

// The processes proc_listpids lists for `type` and `info`.
std::vector<pid_t> listed(std::uint32_t type, std::uint32_t info) {
  const int bytes = ::proc_listpids(type, info, nullptr, 0);
  if (bytes <= 0) return {};
  // Room for a few that start between the two calls.
  std::vector<pid_t> pids(static_cast<std::size_t>(bytes) / sizeof(pid_t) + 16);
  const int filled = ::proc_listpids(type, info, pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  pids.resize(filled > 0 ? static_cast<std::size_t>(filled) / sizeof(pid_t) : 0);
  std::erase(pids, 0);
  return pids;
}

// The process's state (SRUN, SSTOP, SZOMB...), or 0 when it is gone.
std::uint32_t stateOf(pid_t pid) {
  proc_bsdinfo info{};
  if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, sizeof info) != static_cast<int>(sizeof info)) return 0;
  return info.pbi_status;
}

}  // namespace

std::vector<pid_t> childrenOf(pid_t parent) { return listed(PROC_PPID_ONLY, static_cast<std::uint32_t>(parent)); }

std::vector<pid_t> livingInGroup(pid_t group) {
  std::vector<pid_t> living;
  for (const pid_t pid : listed(PROC_PGRP_ONLY, static_cast<std::uint32_t>(group))) {
    const std::uint32_t state = stateOf(pid);
    if (state != 0 && state != SZOMB) living.push_back(pid);
  }
  return living;
}

bool isStopped(pid_t pid) { return stateOf(pid) == SSTOP; }

bool anyArgumentsContain(const std::string& text) {
  for (const pid_t pid : listed(PROC_ALL_PIDS, 0)) {
    // KERN_PROCARGS2: the argument count, the program's path, then its arguments.
    int mib[3] = {CTL_KERN, KERN_PROCARGS2, pid};
    std::string args(256 * 1024, '\0');
    std::size_t size = args.size();
    if (::sysctl(mib, 3, args.data(), &size, nullptr, 0) != 0) continue;
    args.resize(size);
    if (args.find(text) != std::string::npos) return true;
  }
  return false;
}

#else

namespace {

// One process as /proc/PID/stat describes it (proc(5)).
struct Entry {
  pid_t pid = 0;
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

// The process whose folder is `folder` (/proc/PID), or none when it is gone.
std::optional<Entry> entryAt(const std::filesystem::path& folder) {
  std::ifstream in(folder / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The name in parentheses may hold spaces and parentheses of its own.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  Entry process;
  process.pid = static_cast<pid_t>(std::stol(folder.filename().string()));
  std::istringstream fields(stat.substr(close + 1));
  fields >> process.state >> process.parent >> process.group;
  return process;
}

// Calls `each` for every process listed now.
void forEachProcess(const std::function<void(const Entry&)>& each) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    if (const auto process = entryAt(entry.path())) each(*process);
  }
}

}  // namespace

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  forEachProcess([&](const Entry& process) {
    if (process.parent == parent) children.push_back(process.pid);
  });
  return children;
}

std::vector<pid_t> livingInGroup(pid_t group) {
  std::vector<pid_t> living;
  forEachProcess([&](const Entry& process) {
    if (process.group == group && process.state != 'Z' && process.state != 'X') living.push_back(process.pid);
  });
  return living;
}

bool isStopped(pid_t pid) {
  const auto process = entryAt("/proc/" + std::to_string(pid));
  return process && (process->state == 'T' || process->state == 't');
}

bool anyArgumentsContain(const std::string& text) {
  bool found = false;
  forEachProcess([&](const Entry& process) {
    std::ifstream in("/proc/" + std::to_string(process.pid) + "/cmdline");
    std::stringstream args;
    args << in.rdbuf();
    found = found || args.str().find(text) != std::string::npos;
  });
  return found;
}

#endif

}  // namespace tavro::test
