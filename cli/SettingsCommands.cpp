// settings and set: the station's settings as names and values, and changing them.
#include <sstream>

#include "cli/Commands.h"
#include "cli/Session.h"
#include "cli/Settings.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"

namespace plu::cli {

namespace {

// Shared by both commands, which test the mode right after Open has identified the station.
const char kNeedsApplication[] =
    T_("the station runs its bootloader: its settings can be read and written only while it runs its application");

} // namespace

// Reads each record once and then lists all settings from the copies. A record that does not
// answer costs only its own settings: the rest is still shown, but the command ends with
// kExitFailed.
int RunSettings(Context& context) {
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  TDevice& device = session.Device();
  if (device.Mode() != dmProgram) return context.Fail(kExitFailed, kNeedsApplication);

  StationRecords records;
  bool readOk[kRecordCount] = {};
  std::string unreadable, shownUnreadable; // English for the JSON, translated for the terminal
  // The index doubles as the Record value, so kRecordCount must match the enumeration, whose
  // values must run from 0 without gaps.
  for (int r = 0; r < kRecordCount; ++r) {
    readOk[r] = ReadRecord(device, static_cast<Record>(r), records);
    if (readOk[r]) continue;
    // Taken before either list grows; one separator serves both, as they always gain a name
    // together.
    const char* comma = unreadable.empty() ? "" : ", ";
    unreadable += comma + std::string(RecordName(static_cast<Record>(r)));
    shownUnreadable += comma + plu::LocalizeTool(RecordName(static_cast<Record>(r)));
  }

  Json values = Json::Object();
  // TRANSLATORS: the column headings of plutool settings.
  std::vector<std::vector<std::string>> rows = {
      {plu::LocalizeTool("NAME"), plu::LocalizeTool("VALUE"), plu::LocalizeTool("VALUES")}};
  for (const auto& s : Settings()) {
    // The getter is called only when the record was read; otherwise the structure holds no value
    // from the station.
    const bool ok = readOk[static_cast<int>(s.record)];
    values.Set(s.name, ok ? SettingJson(s, s.get(records)) : Json());
    rows.push_back({s.name, ok ? FormatSettingValue(s, s.get(records)) : plu::LocalizeTool("(no answer)"),
                    s.writable ? SettingRange(s) : plu::LocalizeTool("(read-only)")});
  }
  Json doc = Json::Object();
  doc.Set("station", session.StationJson()).Set("settings", std::move(values));
  // Two error texts are passed because the joined record names vary: the English one is the error
  // itself, the translated one is what the terminal shows.
  if (!unreadable.empty())
    return context.Emit(kExitFailed, std::move(doc), FormatTable(rows),
                        plu::FormatText(T_("the station did not answer for: %s"), {unreadable}),
                        plu::FormatText(plu::LocalizeTool("the station did not answer for: %s"), {shownUnreadable}));
  return context.Succeed(std::move(doc), FormatTable(rows));
}

namespace {

// The pointer leads into the static table of Settings(), so it outlives the Change and can be
// compared to tell whether two changes concern the same setting.
struct Change {
  const Setting* setting;
  uint32_t value;
};

// Every assignment is checked before the station is even looked for. kExitOk, or the exit
// code of a usage error whose message was already given.
int ParseChanges(Context& context, std::vector<Change>& changes) {
  // Stops at the first operand that is refused; changes may then be partly filled, and the caller
  // must not use it.
  if (context.cl.operands.empty()) return context.Fail(kExitUsage, T_("set needs at least one NAME=VALUE"));
  for (const auto& operand : context.cl.operands) {
    // Only the first '=' separates, so later ones belong to the value. "=5" is refused for lack of
    // a name, while "NAME=" goes on with an empty value for ParseSettingValue to judge.
    const auto eq = operand.find('=');
    if (eq == std::string::npos || eq == 0)
      return context.Fail(kExitUsage, plu::FormatText(T_("'%s' is not of the form NAME=VALUE"), {operand}));
    const std::string name = operand.substr(0, eq);
    const Setting* setting = FindSetting(name);
    if (setting == nullptr)
      return context.Fail(kExitUsage,
                          plu::FormatText(T_("there is no setting '%s' (plutool settings lists them)"), {name}));
    if (!setting->writable)
      return context.Fail(kExitUsage, plu::FormatText(T_("%s cannot be changed"), {setting->name}));
    uint32_t value = 0;
    std::string error;
    if (!ParseSettingValue(*setting, operand.substr(eq + 1), value, error)) return context.Fail(kExitUsage, error);
    // Comparing pointers instead of the typed names also catches a setting given once by its full
    // name and once by its short one.
    for (auto& c : changes)
      if (c.setting == setting)
        return context.Fail(kExitUsage, plu::FormatText(T_("%s is given more than once"), {setting->name}));
    changes.push_back({setting, value});
  }
  return kExitOk;
}

// Reads every record concerned, changes the fields, writes each record once and reads it
// back: only reading back tells whether the station took the values over.
int WriteChanges(Context& context, TDevice& device, const std::vector<Change>& changes, StationRecords& before,
                 StationRecords& after) {
  // Marks each record once however many of its fields change, so three changes in one record still
  // make a single read, write and read back.
  bool concerned[kRecordCount] = {};
  for (const auto& c : changes) concerned[static_cast<int>(c.setting->record)] = true;
  // All reads finish before the first write; the message that nothing was written depends on this
  // order.
  for (int r = 0; r < kRecordCount; ++r) {
    if (concerned[r] && !ReadRecord(device, static_cast<Record>(r), before))
      return context.Fail(kExitFailed, plu::FormatText(T_("the station did not answer for its %s; nothing was written"),
                                                       {RecordName(static_cast<Record>(r))}));
  }
  // Starting from the copy just read keeps the fields that were not named, reserved bytes
  // included, as the station reported them. Records not concerned hold only defaults here and are
  // not sent.
  StationRecords wanted = before;
  for (const auto& c : changes) c.setting->set(wanted, c.value);
  // A failure ends the loop at once; records sent earlier in it are not restored.
  for (int r = 0; r < kRecordCount; ++r) {
    if (concerned[r] && !WriteRecord(device, static_cast<Record>(r), wanted))
      return context.Fail(kExitFailed, plu::FormatText(T_("the %s could not be sent to the station"),
                                                       {RecordName(static_cast<Record>(r))}));
  }
  // The values go into a structure separate from wanted, so that RunSet compares what the station
  // reports and not what was sent.
  for (int r = 0; r < kRecordCount; ++r) {
    if (concerned[r] && !ReadRecord(device, static_cast<Record>(r), after))
      return context.Fail(kExitFailed, plu::FormatText(T_("the station did not answer when its %s was read back"),
                                                       {RecordName(static_cast<Record>(r))}));
  }
  return kExitOk;
}

} // namespace

// Runs from the cheapest check to the riskiest step: operands, opening, mode, then writing. The
// report is built only after every record concerned was read back.
int RunSet(Context& context) {
  std::vector<Change> changes;
  if (const int code = ParseChanges(context, changes); code != kExitOk) return code;
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  TDevice& device = session.Device();
  if (device.Mode() != dmProgram) return context.Fail(kExitFailed, kNeedsApplication);
  StationRecords before, after;
  if (const int code = WriteChanges(context, device, changes, before, after); code != kExitOk) return code;

  Json list = Json::Array();
  std::ostringstream text;
  std::string mismatch;
  for (const auto& c : changes) {
    const Setting& s = *c.setting;
    // Both structures are filled for this setting, because WriteChanges read the record of every
    // change before and after writing.
    const uint32_t old = s.get(before), now = s.get(after);
    Json j = Json::Object();
    j.Set("name", s.name).Set("before", SettingJson(s, old)).Set("after", SettingJson(s, now));
    list.Push(std::move(j));
    text << s.name << ": " << FormatSettingValue(s, old) << " -> " << FormatSettingValue(s, now) << '\n';
    // One line per setting that differs: if 28 was asked for and the station returns 14, it says
    // "reads back 14 instead of 28". The loop goes on, so all differences are reported together.
    if (now != c.value)
      mismatch += (mismatch.empty() ? "" : "\n") +
                  plu::FormatText(T_("%s reads back %s instead of %s"),
                                  {s.name, FormatSettingValue(s, now), FormatSettingValue(s, c.value)});
  }
  Json doc = Json::Object();
  doc.Set("station", session.StationJson()).Set("changes", std::move(list));
  // The changes are still printed in full, followed by the failure: a heading line and then the
  // mismatch lines, each on its own so that it can be translated line by line.
  if (!mismatch.empty())
    return context.Emit(kExitFailed, std::move(doc), text.str(),
                        std::string(T_("the station did not take over:")) + "\n" + mismatch);
  return context.Succeed(std::move(doc), text.str());
}

} // namespace plu::cli
