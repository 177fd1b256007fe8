#pragma once
// The components every wizard window owns, as its stored design makes them: the HID component
// SearchUSB with the station's vendor and product ID, and the two containers with the data the
// update writes.
class TBinaryContainer;
class TStringContainer;
class TUSB;

namespace plu {

void LoadStoredComponents(TUSB& searchUsb, TStringContainer& firmware, TBinaryContainer& resource);

} // namespace plu
