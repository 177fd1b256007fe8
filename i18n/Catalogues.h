#pragma once
// The catalogues compiled into the program (generated from po/ at build time by plu_po2cpp).
#include <cstddef>
#include <span>

namespace plu::i18n {

struct CompiledMessage {
  const char* Id;   // the German text (UTF-8)
  const char* Text; // its translation
};

struct CompiledCatalogue {
  const char* Language; // "en", "nl", ...
  const CompiledMessage* Messages;
  std::size_t Count;
};

extern const CompiledCatalogue kCompiledCatalogues[];
extern const std::size_t kCompiledCatalogueCount;

// The German sentences of update/ as the catalogues know them (composed ones as templates).
std::span<const char* const> UpdateMessageTemplates();

} // namespace plu::i18n
