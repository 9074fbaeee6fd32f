/*
 * Lists a zip archive's entries from its central directory without unpacking anything, and judges
 * from that list whether extraction could leave the target folder. readZipEntries() works
 * backwards: it finds the end record in the file's tail, takes the directory's place and size from
 * it or from the zip64 record, then walks the headers in order. A header that does not fit gives
 * nothing instead of a partial list. escapesFolder() needs only that list and opens no file.
 */
#include "downloads/zip_entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace tavro {

namespace {

// Layout of the records used here: PKWARE APPNOTE.TXT, sections 4.3.12 (central
// directory header), 4.3.14-4.3.16 (zip64 end records and end of central directory).
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t HEADER_SIGNATURE = 0x02014b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t MAX_COMMENT = 65535;
constexpr std::uint64_t MAX_DIRECTORY = 512ull << 20;  // far beyond any real archive's listing
constexpr unsigned HOST_UNIX = 3, HOST_OSX = 19;

// Little-endian number of `width` bytes, built from the highest byte down: 50 4b 05 06 reads as
// 0x06054b50. The caller makes sure that at + width stays within `bytes`.
std::uint64_t little(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

bool readAt(std::ifstream& in, std::uint64_t offset, std::uint64_t size, std::string& out) {
  out.assign(size, '\0');
  // An earlier read that met the end of the file leaves the stream failed, and seekg() would then
  // do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out.data(), static_cast<std::streamsize>(size));
  return static_cast<std::uint64_t>(in.gcount()) == size;
}

// Path components of an entry name; both separators count, since extractors
// turn "\" into "/" for archives made on Windows.
std::vector<std::string> components(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  // The added "/" closes the last part: "Clips//A.mov" gives "clips" and "a.mov".
  for (const char c : name + "/") {
    if (c == '/' || c == '\\') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return parts;
}

}  // namespace

std::optional<std::vector<ZipEntry>> readZipEntries(const std::filesystem::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(in.tellg());
  if (fileSize < END_SIZE) return std::nullopt;
  const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, END_SIZE + MAX_COMMENT);
  std::string tail;
  if (!readAt(in, fileSize - tailSize, tailSize, tail)) return std::nullopt;

  // Starts one past the last place a whole end record fits, since the loop steps back before it
  // looks; a 22-byte file is tried at 0 only.
  std::size_t end = tail.size() - END_SIZE + 1;
  do {
    --end;
  } while (end > 0 && little(tail, end, 4) != END_SIGNATURE);
  if (little(tail, end, 4) != END_SIGNATURE) return std::nullopt;
  const std::uint64_t endOffset = fileSize - tailSize + end;

  std::uint64_t count = little(tail, end + 10, 2);
  std::uint64_t size = little(tail, end + 12, 4);
  std::uint64_t offset = little(tail, end + 16, 4);
  // A field filled with ones says the real value is in the zip64 end record, which the 20-byte
  // locator right before the end record points to.
  if (count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    std::string locator, zip64;
    if (endOffset < 20 || !readAt(in, endOffset - 20, 20, locator) ||
        little(locator, 0, 4) != ZIP64_LOCATOR_SIGNATURE || !readAt(in, little(locator, 8, 8), 56, zip64) ||
        little(zip64, 0, 4) != ZIP64_END_SIGNATURE)
      return std::nullopt;
    count = little(zip64, 32, 8);
    size = little(zip64, 40, 8);
    offset = little(zip64, 48, 8);
  }
  // Bounds the memory readAt() sets aside, and keeps endOffset - size below from wrapping around.
  if (size > MAX_DIRECTORY || size > endOffset) return std::nullopt;

  std::string directory;
  if (!readAt(in, offset, size, directory) || (size >= 4 && little(directory, 0, 4) != HEADER_SIGNATURE)) {
    // Data in front of the archive (a self-extractor) shifts every offset; the
    // directory still ends where the end record begins.
    if (!readAt(in, endOffset - size, size, directory)) return std::nullopt;
  }

  std::vector<ZipEntry> entries;
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // A header's fixed part is 46 bytes. This check also ends the loop when `count` promises more
    // headers than the directory holds.
    if (at + 46 > directory.size() || little(directory, at, 4) != HEADER_SIGNATURE) return std::nullopt;
    const auto host = static_cast<unsigned>(little(directory, at + 4, 2) >> 8);
    const auto nameLength = static_cast<std::size_t>(little(directory, at + 28, 2));
    const auto extraLength = static_cast<std::size_t>(little(directory, at + 30, 2));
    const auto commentLength = static_cast<std::size_t>(little(directory, at + 32, 2));
    const auto mode = static_cast<std::uint32_t>(little(directory, at + 38, 4) >> 16);
    if (at + 46 + nameLength > directory.size()) return std::nullopt;
    ZipEntry entry;
    entry.name = directory.substr(at + 46, nameLength);
    // The upper half of the external attributes is read as a Unix mode only when the host byte
    // names a Unix-like system.
    entry.symlink = (host == HOST_UNIX || host == HOST_OSX) && (mode & S_IFMT) == S_IFLNK;
    entries.push_back(std::move(entry));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

bool escapesFolder(const std::vector<ZipEntry>& entries) {
  // Links are gathered in a pass of their own, since a link may be listed after an entry that lies
  // below it.
  std::vector<std::vector<std::string>> links;
  for (const auto& entry : entries) {
    if (entry.name.empty() || entry.name.front() == '/' || entry.name.front() == '\\') return true;
    const auto parts = components(entry.name);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return true;
    if (entry.symlink) links.push_back(parts);
  }
  // Nothing may be written at or through a link: the link could lead anywhere.
  for (const auto& entry : entries) {
    const auto parts = components(entry.name);
    for (const auto& link : links) {
      const bool same = parts == link;
      if (same && entry.symlink) continue;  // the link itself
      // Compares whole components: a link "a/b" catches "A/B/c.mov" but not "a/bc.mov".
      if (parts.size() >= link.size() && std::equal(link.begin(), link.end(), parts.begin())) return true;
    }
  }
  return false;
}

}  // namespace tavro
