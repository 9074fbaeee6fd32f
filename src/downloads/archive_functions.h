// The archive-reading library, loaded the first time an archive is opened.
// It brings a dozen libraries of its own (XML and Unicode tables among them);
// a helper that never unzips never maps them.
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace tavro {

struct ArchiveFunctions {
  decltype(&::archive_read_new) read_new;
  decltype(&::archive_read_free) read_free;
  decltype(&::archive_read_support_format_zip) support_format_zip;
  decltype(&::archive_read_set_format_option) set_format_option;
  decltype(&::archive_read_open_fd) open_fd;
  decltype(&::archive_read_next_header) next_header;
  decltype(&::archive_read_data) read_data;
  decltype(&::archive_entry_pathname) entry_pathname;
  decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8;
  decltype(&::archive_entry_hardlink) entry_hardlink;
  decltype(&::archive_entry_symlink) entry_symlink;
  decltype(&::archive_entry_filetype) entry_filetype;
  decltype(&::archive_entry_mtime_is_set) entry_mtime_is_set;
  decltype(&::archive_entry_mtime) entry_mtime;
  decltype(&::archive_entry_mtime_nsec) entry_mtime_nsec;
  decltype(&::archive_entry_is_encrypted) entry_is_encrypted;
};

// The library's functions; null when it cannot be loaded. Thread-safe; the
// library stays loaded once it was.
const ArchiveFunctions* archiveFunctions();

}  // namespace tavro
