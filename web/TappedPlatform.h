#pragma once
// A platform that hands every report that crosses it to a tap (the page's transcript of a real
// station's link, in the same lines as plutool --transcript), and otherwise is the platform it wraps.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "usb/HidPlatform.h"

namespace plu::web {

// out: the report went to the device; the report ID byte first. Called on the transfer's thread.
using ReportTap = std::function<void(bool out, std::span<const uint8_t> report)>;

std::unique_ptr<HidPlatform> MakeTappedPlatform(std::unique_ptr<HidPlatform> inner, ReportTap tap);

} // namespace plu::web
