/*
 * Sets up the components from the stored design. LoadMainFormDesign gets both named containers and
 * a local HidSettings, whose vendor ID, product ID and receive options are then copied to the
 * search component.
 */
#include "app/core/StoredComponents.h"

#include "firmware/Containers.h"
#include "firmware/MainFormDesign.h"
#include "usb/USB.h"

namespace plu {

void LoadStoredComponents(TUSB& searchUsb, TStringContainer& firmware, TBinaryContainer& resource) {
  HidSettings settings;
  firmware.SetName("PocketLokFirmware");
  resource.SetName("PocketLokResource");
  LoadMainFormDesign(firmware, resource, settings);
  searchUsb.SetVendorID(settings.VendorID);
  searchUsb.SetProductID(settings.ProductID);
  searchUsb.SetSyncDataReceived(settings.SyncDataReceived);
  searchUsb.SetDropReceivedPackages(settings.DropReceivedPackages);
}

} // namespace plu
