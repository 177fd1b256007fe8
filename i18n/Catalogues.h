#pragma once
// The catalogues compiled into the program (generated from po/ at build time by plu_po2cpp).
#include <cstddef>
#include <span>

namespace plu::i18n {

struct CompiledMessage {
  const char* Id;           // the source text (UTF-8): German, or English for plutool's own
  const char* Text;         // its translation; a plural entry's first form
  const char* IdPlural;     // the source's plural (msgid_plural), or null
  const char* const* Forms; // a plural entry's forms in the catalogue's order, or null
  std::size_t FormCount;
};

struct CompiledCatalogue {
  const char* Language; // "en", "nl", ...
  const CompiledMessage* Messages;
  std::size_t Count;
  const char* PluralForms; // the header's Plural-Forms value ("nplurals=2; plural=(n != 1);")
};

extern const CompiledCatalogue kCompiledCatalogues[];
extern const std::size_t kCompiledCatalogueCount;
// plutool's own texts (po/plutool/), English the source.
extern const CompiledCatalogue kToolCatalogues[];
extern const std::size_t kToolCatalogueCount;

// The German sentences of update/ as the catalogues know them (composed ones as templates).
std::span<const char* const> UpdateMessageTemplates();

} // namespace plu::i18n
