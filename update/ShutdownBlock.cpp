#include "update/ShutdownBlock.h"

#include <algorithm>

#include "i18n/Translate.h"

namespace plu {

std::string ShutdownBlock::GuardReason() {
  // The close guard's message box breaks its two sentences with a CR; a session manager shows
  // the reason on one line.
  std::string text =
      Localize(N_("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!"));
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

} // namespace plu
