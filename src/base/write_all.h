// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/unique_fd.h"

namespace tavro {

// Writes all `size` bytes, resuming after short writes and interruptions.
// Returns 0, or the errno of the failure.
int writeAll(const UniqueFd& fd, const char* data, std::size_t size);

// Writes all `size` bytes at `offset`, leaving the descriptor's position alone.
// Returns 0, or the errno of the failure.
int writeAllAt(const UniqueFd& fd, const char* data, std::size_t size, std::int64_t offset);

}  // namespace tavro
