#include "update/OpenFailureRemedy.h"

namespace plu {

// Windows refuses access to a HID device that another program opened for itself alone.
std::string PermissionRemedy() {
  return "das Programm beenden, das die railHUBneo für sich allein geöffnet hat, oder ";
}

} // namespace plu
