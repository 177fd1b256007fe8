// An empty resource table, for build-time tools that link the firmware code before the
// resources exist.
#include "firmware/ResourceTable.h"

namespace plu::detail {
const EmbeddedResource kEmbeddedResources[1] = {{"", nullptr, 0}};
const size_t kEmbeddedResourceCount = 0;
} // namespace plu::detail
