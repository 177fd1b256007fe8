// update: the pocketLOK handheld behind the station, as the wizard updates it.
#include "cli/Commands.h"
#include "cli/Session.h"

namespace plu::cli {

int RunUpdate(Context& context) {
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  return context.Fail(kExitFailed, "the handheld update is not available in this build");
}

} // namespace plu::cli
