// A failed open described from an error number of the C library.
#include <system_error>

#include "usb/HidPlatform.h"

namespace plu {
namespace {

struct ErrnoCase {
  std::errc code;
  const char* name;
  HidOpenCause cause;
};

constexpr ErrnoCase kErrnoCases[] = {
    {std::errc::permission_denied, "EACCES", HidOpenCause::Permission},
    {std::errc::operation_not_permitted, "EPERM", HidOpenCause::Permission},
    {std::errc::device_or_resource_busy, "EBUSY", HidOpenCause::Busy},
    {std::errc::no_such_file_or_directory, "ENOENT", HidOpenCause::Gone},
    {std::errc::no_such_device, "ENODEV", HidOpenCause::Gone},
    {std::errc::no_such_device_or_address, "ENXIO", HidOpenCause::Gone},
    {std::errc::io_error, "EIO", HidOpenCause::Other},
};

} // namespace

// A number that is not in the table leaves Cause at Other and ErrorName empty. EIO is listed,
// though its cause is Other as well, so that it gets its name.
HidOpenFailure::HidOpenFailure(std::string node, int errnoValue) : Node(std::move(node)), Error(errnoValue) {
  for (const auto& c : kErrnoCases) {
    // The std::errc enumerators have the values of the errno macros, so EBUSY matches
    // device_or_resource_busy and gives Busy.
    if (static_cast<int>(c.code) != errnoValue) continue;
    Cause = c.cause;
    ErrorName = c.name;
    return;
  }
}

} // namespace plu
