#include "base/parts_folder.h"

#include "base/output_folder.h"

namespace tavro {

std::filesystem::path ensurePartsFolder(const std::filesystem::path& folder) {
  OutputFolder opened(folder);
  opened.parts();
  return opened.partsPath();
}

}  // namespace tavro
