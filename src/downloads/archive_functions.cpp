#include "downloads/archive_functions.h"

#include <dlfcn.h>

#include <type_traits>

#include "platform/archive_library.h"

namespace tavro {

namespace {

// Every function of the library at `name`, or false (and `functions` is not
// to be used) when it cannot be loaded or lacks one.
bool loadFrom(const std::string& name, ArchiveFunctions& functions) {
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  bool complete = true;
  const auto find = [&](auto& function, const char* symbol) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, symbol));
    complete = complete && function != nullptr;
  };
  find(functions.read_new, "archive_read_new");
  find(functions.read_free, "archive_read_free");
  find(functions.support_format_zip, "archive_read_support_format_zip");
  find(functions.set_format_option, "archive_read_set_format_option");
  find(functions.open_fd, "archive_read_open_fd");
  find(functions.next_header, "archive_read_next_header");
  find(functions.read_data, "archive_read_data");
  find(functions.entry_pathname, "archive_entry_pathname");
  find(functions.entry_pathname_utf8, "archive_entry_pathname_utf8");
  find(functions.entry_hardlink, "archive_entry_hardlink");
  find(functions.entry_symlink, "archive_entry_symlink");
  find(functions.entry_filetype, "archive_entry_filetype");
  find(functions.entry_mtime_is_set, "archive_entry_mtime_is_set");
  find(functions.entry_mtime, "archive_entry_mtime");
  find(functions.entry_mtime_nsec, "archive_entry_mtime_nsec");
  find(functions.entry_is_encrypted, "archive_entry_is_encrypted");
  if (!complete) ::dlclose(library);
  return complete;
}

// The first library in the system's list with every function, or nothing: an
// older copy that lacks one gives way to the next.
const ArchiveFunctions* load() {
  static ArchiveFunctions functions{};
  for (const std::string& name : archiveLibraryNames())
    if (loadFrom(name, functions)) return &functions;
  return nullptr;
}

}  // namespace

const ArchiveFunctions* archiveFunctions() {
  // Loaded once for the life of the process: job threads may use it until the very end.
  static const ArchiveFunctions* const functions = load();
  return functions;
}

}  // namespace tavro
