/*
 * Reads the stored main window into two containers and the USB settings, and writes the same three
 * back. The reading side walks the form's child list, picks its components by name, checks their
 * class and skips the rest, so unknown components and properties are accepted as long as they are
 * well formed. Reader and writer have to agree on the names and on the two end marks per object,
 * one for the properties and one for the children.
 */
#include "firmware/MainFormDesign.h"

#include "firmware/DesignStream.h"
#include "firmware/Resources.h"

namespace plu {
namespace {

constexpr const char* kFormClass = "TMainForm";
constexpr const char* kFormName = "MainForm";
constexpr const char* kHidClass = "THidUsb";
constexpr const char* kHidName = "SearchUSB";
constexpr const char* kFirmwareClass = "TStringContainer";
constexpr const char* kFirmwareName = "PocketLokFirmware";
constexpr const char* kResourceClass = "TBinaryContainer";
constexpr const char* kResourceName = "PocketLokResource";
// Callers start at depth 1, so depth 32 is accepted and 33 fails before its child list is read.
constexpr int kMaxDepth = 32;

uint16_t ReadWord(DesignReader& r) {
  const int32_t v = r.ReadInteger();
  // The integer forms are signed, so 40000 has to be stored in the 32-bit form; as int16 it would
  // arrive as -25536 and fail.
  if (v < 0 || v > 0xFFFF) r.Fail("Wert außerhalb von 0 bis 65535");
  return static_cast<uint16_t>(v);
}

void SkipProperties(DesignReader& r) {
  for (std::string name = r.ReadName(); !name.empty(); name = r.ReadName()) r.SkipValue();
}

void SkipObject(DesignReader& r, int depth);

void SkipChildren(DesignReader& r, int depth) {
  if (depth > kMaxDepth) r.Fail("Komponenten zu tief verschachtelt");
  for (std::string cls = r.ReadName(); !cls.empty(); cls = r.ReadName()) {
    // The object name is dropped but has to be consumed, or its bytes would be taken for a
    // property.
    r.ReadName();
    SkipObject(r, depth + 1);
  }
}

void SkipObject(DesignReader& r, int depth) {
  SkipProperties(r);
  SkipChildren(r, depth);
}

void ReadContainer(DesignReader& r, TContainer& c, const std::string& name) {
  c.SetName(name);
  c.BeginLoading();
  try {
    // ReadDesignProperty has to leave the value unread when it returns false, because SkipValue
    // then expects the value's tag at the cursor.
    for (std::string prop = r.ReadName(); !prop.empty(); prop = r.ReadName())
      if (!c.ReadDesignProperty(prop, r)) r.SkipValue();
    SkipChildren(r, 1);
  } catch (...) {
    // Ends the loading begun above before the error goes on, since Loaded is not reached on this
    // path.
    c.CancelLoading();
    throw;
  }
  c.Loaded();
}

// A property that is absent keeps the value s already has; one that comes twice ends with the
// later value.
void ReadHid(DesignReader& r, HidSettings& s) {
  for (std::string prop = r.ReadName(); !prop.empty(); prop = r.ReadName()) {
    if (prop == "VendorID")
      s.VendorID = ReadWord(r);
    else if (prop == "ProductID")
      s.ProductID = ReadWord(r);
    else if (prop == "SyncDataReceived")
      s.SyncDataReceived = r.ReadBoolean();
    else if (prop == "DropReceivedPackages")
      s.DropReceivedPackages = r.ReadBoolean();
    else
      r.SkipValue();
  }
  SkipChildren(r, 1);
}

void Expect(DesignReader& r, const std::string& cls, const char* wanted, const std::string& name) {
  if (cls != wanted) r.Fail("die Komponente " + name + " hat die Klasse " + cls + " statt " + wanted);
}

} // namespace

void ReadMainFormDesign(std::span<const uint8_t> stream, TStringContainer& firmware, TBinaryContainer& resource,
                        HidSettings& searchUsb) {
  DesignReader r(stream);
  r.ReadSignature();
  if (r.ReadName() != kFormClass) r.Fail(std::string("Klasse ") + kFormClass + " erwartet");
  r.ReadName();
  SkipProperties(r);
  // Collects the settings locally, so searchUsb changes only after the final checks; the
  // containers are filled as soon as their objects are met.
  HidSettings hid;
  bool haveHid = false, haveFirmware = false, haveResource = false;
  for (std::string cls = r.ReadName(); !cls.empty(); cls = r.ReadName()) {
    const std::string name = r.ReadName();
    if (name == kHidName) {
      Expect(r, cls, kHidClass, name);
      ReadHid(r, hid);
      haveHid = true;
    } else if (name == kFirmwareName) {
      Expect(r, cls, kFirmwareClass, name);
      ReadContainer(r, firmware, name);
      haveFirmware = true;
    } else if (name == kResourceName) {
      Expect(r, cls, kResourceClass, name);
      ReadContainer(r, resource, name);
      haveResource = true;
    } else {
      SkipObject(r, 1);
    }
  }
  if (!r.AtEnd()) r.Fail("Daten nach dem Ende des Formulars");
  if (!haveHid) r.Fail(std::string("die Komponente ") + kHidName + " fehlt");
  if (!haveFirmware) r.Fail(std::string("die Komponente ") + kFirmwareName + " fehlt");
  if (!haveResource) r.Fail(std::string("die Komponente ") + kResourceName + " fehlt");
  searchUsb = hid;
}

void LoadMainFormDesign(TStringContainer& firmware, TBinaryContainer& resource, HidSettings& searchUsb) {
  ReadMainFormDesign(FindResource(kMainFormDesignResource), firmware, resource, searchUsb);
}

std::vector<uint8_t> WriteMainFormDesign(const TStringContainer& firmware, const TBinaryContainer& resource,
                                         const HidSettings& searchUsb) {
  DesignWriter w;
  w.WriteSignature();
  w.WriteName(kFormClass);
  w.WriteName(kFormName);
  w.WriteEnd(); // the window's own properties are built in code
  w.WriteName(kHidClass);
  w.WriteName(kHidName);
  w.WriteName("VendorID");
  w.WriteInteger(searchUsb.VendorID);
  w.WriteName("ProductID");
  w.WriteInteger(searchUsb.ProductID);
  w.WriteName("SyncDataReceived");
  w.WriteBoolean(searchUsb.SyncDataReceived);
  w.WriteName("DropReceivedPackages");
  w.WriteBoolean(searchUsb.DropReceivedPackages);
  // Left and Top have no effect on reading back; ReadHid skips them like unknown properties.
  w.WriteName("Left");
  w.WriteInteger(8);
  w.WriteName("Top");
  w.WriteInteger(8);
  // The first mark ends the properties, the second the empty child list.
  w.WriteEnd();
  w.WriteEnd();
  // Writes the fixed names rather than asking the containers for theirs, because
  // ReadMainFormDesign finds the components by these names.
  for (const TContainer* c : {static_cast<const TContainer*>(&firmware), static_cast<const TContainer*>(&resource)}) {
    w.WriteName(c == &firmware ? kFirmwareClass : kResourceClass);
    w.WriteName(c == &firmware ? kFirmwareName : kResourceName);
    c->WriteDesign(w);
    w.WriteEnd();
    w.WriteEnd();
  }
  w.WriteEnd();
  return w.Data();
}

} // namespace plu
