/*
 * Finds embedded data by name with a linear scan over the generated table, folding only the
 * letters a to z so that the locale plays no part. The throwing and the yes-or-no query share that
 * scan, so they agree on each name.
 */
#include "firmware/Resources.h"

#include "firmware/ResourceTable.h"

namespace plu {
namespace {
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

const detail::EmbeddedResource* Lookup(std::string_view aResName) {
  // The count bounds the scan: an empty table still has one array element.
  for (size_t i = 0; i < detail::kEmbeddedResourceCount; ++i)
    if (SameName(detail::kEmbeddedResources[i].Name, aResName)) return &detail::kEmbeddedResources[i];
  return nullptr;
}
} // namespace

EResNotFound::EResNotFound(const std::string& aResName)
    : std::runtime_error("Die Ressource " + aResName + " wurde nicht gefunden!"), fResName(aResName) {}

std::span<const uint8_t> FindResource(std::string_view aResName) {
  const auto* entry = Lookup(aResName);
  if (!entry) throw EResNotFound(std::string(aResName));
  // A view of the table's own bytes, not a copy.
  return {entry->Data, entry->Size};
}

bool HasResource(std::string_view aResName) { return Lookup(aResName) != nullptr; }

std::vector<std::string> ResourceNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < detail::kEmbeddedResourceCount; ++i) names.emplace_back(detail::kEmbeddedResources[i].Name);
  return names;
}

} // namespace plu
