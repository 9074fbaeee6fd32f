// Fuzzes the file name taken from a "Content-Disposition" header value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "preview/disposition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto name = tavro::dispositionName(std::string_view(reinterpret_cast<const char*>(data), size));
  if (name && name->empty()) std::abort();
  return 0;
}
