// station-flash and check: the station's own firmware from an Intel HEX file, through its
// bootloader; the backup of its flash; and the file check without a station.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "firmware/StationHexFile.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"
#include "update/ShutdownBlock.h"

namespace plu::cli {

namespace {

// How long a restarting station may take to answer again (it may leave USB and come back).
constexpr uint32_t kRestartWaitMs = 10000;
// EraseAndDownload compares the error text of DownloadEx with this to tell a failed finish from a
// failed download. It has to match byte for byte, including the encoding of the umlaut, and must
// not be translated.
const char kFinishMessage[] = "Fehler beim Übertragen der Finalisierungssequenz";

std::string ShownRangeText(uint32_t lowest, uint32_t highest) {
  return plu::FormatText(plu::LocalizeTool("%s to %s"), {Hex(lowest, 8), Hex(highest, 8)});
}

// Copies the sector table into plain values for CheckAgainstSectors. The order is number, address,
// size, writeable, EEPROM, and swapping two of them could still compile.
std::vector<SectorSpan> SectorSpans(const TDevice& device) {
  std::vector<SectorSpan> spans;
  for (int32_t i = 0; i < device.Count(); ++i) {
    const TSector* s = device.Get(i);
    spans.push_back({s->Number(), s->Adress(), s->Size(), s->Writeable(), s->IsEEProm()});
  }
  return spans;
}

// The file's records as Intel HEX lines: 16 data bytes a line, an extended linear address
// record wherever the upper 16 bits change, runs of erased bytes left out.
class HexWriter {
public:
  // Cuts the bytes into lines of at most 16, counted from the start of this call. A 54 byte chunk
  // becomes lines of 16, 16, 16 and 6. Calls may continue one another or jump, since each line
  // carries its own address.
  void Data(uint32_t address, const uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 16) {
      const std::size_t n = std::min<std::size_t>(16, count - i);
      // Only a line made up entirely of 0xFF is left out; a single other byte keeps the whole
      // line. Skipping comes before the address record, so an erased stretch does not produce one
      // either.
      if (std::all_of(bytes + i, bytes + i + n, [](uint8_t b) { return b == 0xFF; })) continue;
      const uint32_t at = address + static_cast<uint32_t>(i);
      // fUpperSet forces an address record before the first data line even when the upper half is
      // 0, which is also the starting value of fUpper. For 0x00012340 the upper half is 1 and the
      // data line carries the offset 0x2340.
      if (at >> 16 != fUpper || !fUpperSet) {
        fUpper = at >> 16;
        fUpperSet = true;
        Record(0, 4, {static_cast<uint8_t>(fUpper >> 8), static_cast<uint8_t>(fUpper)});
      }
      Record(static_cast<uint16_t>(at), 0, std::vector<uint8_t>(bytes + i, bytes + i + n));
    }
  }
  // Appends the end-of-file record to a copy, leaving fText as it was. If no data was written, the
  // result is that record alone.
  std::string Finish() { return fText + ":00000001FF\n"; }

private:
  // Writes one line: length, offset with the high byte first, type, data, checksum. The length is
  // a single byte, and the calls above pass 2 to 4 bytes fewer than any limit matters, at most 16.
  void Record(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                                  static_cast<uint8_t>(offset), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    // The checksum makes all bytes of the line add up to 0 modulo 256. For an upper half of 1 the
    // bytes are 02 00 00 04 00 01, their sum is 7, the checksum is F9 and the line reads
    // ":020000040001F9".
    bytes.push_back(static_cast<uint8_t>(-sum));
    fText += ':';
    // Two hex digits and the terminating zero.
    char two[3];
    for (uint8_t b : bytes) {
      std::snprintf(two, sizeof two, "%02X", b);
      fText += two;
    }
    fText += '\n';
  }
  std::string fText;
  uint32_t fUpper = 0;
  bool fUpperSet = false;
};

// Carries one programming, verifying or backup run. The steps return kExitOk to go on; any other
// code means that Fail has already reported the problem, so callers just pass it up. Context and
// session are held by reference and must outlive the object.
class StationFlash {
public:
  StationFlash(Context& context, StationSession& session, std::string fileName)
      : fContext(context),
        fSession(session),
        fFileName(std::move(fileName)),
        fProgress(context.io.err, context.io.errIsTerminal) {
    ConfigureProgress(fProgress, context);
  }

  // Says what will be written where and asks, when a person can answer.
  int Confirm(const StationHexFile& file);
  int Program(const StationHexFile& file, bool verifyOnly);
  int Backup();

private:
  int Fail(const std::string& step, const std::string& message, int code = kExitFailed);
  // After the erase: the same failure, with the station's state and the way back.
  int FailInBootloader(const std::string& step, const std::string& message, int code = kExitFailed);
  void Step(const std::string& step);
  void RegisterProgress();
  // Leaves a station that ran its application running it again after a refusal before any change.
  void RestartApplication();
  int EnterBootloader();
  int ReadSectorTable();
  int CheckAgainstStation(const StationHexFile& file);
  int StopIfInterrupted();
  int EraseAndDownload();
  int Verify(bool verifyOnly);
  int StartAndIdentify(bool verifyOnly);
  int ReadFlash(std::string& hex);

  Context& fContext;
  StationSession& fSession;
  std::string fFileName;
  ProgressDisplay fProgress;
  // Filled by Step and given out as "steps" in the JSON, on success and on failure.
  Json fSteps = Json::Array();
  // Set by EnterBootloader. While it is false, RestartApplication does nothing, so a station found
  // in its bootloader is not started by it.
  bool fWasRunning = false;
  // Built by CheckAgainstStation; the download and the verify both read it, so that step has to
  // come before them.
  std::vector<uint8_t> fImage;
};

// Reports a failure once, for people and for the JSON, and hands back the code so that callers can
// write "return Fail(...)".
int StationFlash::Fail(const std::string& step, const std::string& message, int code) {
  // The progress display writes to the same error stream, so it is ended before the message is
  // printed.
  fProgress.End(false);
  std::istringstream lines(ShownText(message));
  // Every line gets the program's name, but only the first gets the step. Step "verify" with the
  // message "a\nb" prints "plutool: verify: a" and then "plutool: b". The JSON below receives the
  // message unsplit.
  bool first = true;
  for (std::string line; std::getline(lines, line); first = false)
    fContext.io.err << "plutool: " << (first ? step + ": " : "") << line << '\n';
  fContext.io.err.flush();
  if (fContext.cl.json) {
    Json doc = JsonDocument(false, code);
    doc.Set("step", step).Set("error", message).Set("steps", fSteps);
    fContext.io.out << doc.Dump() << std::flush;
  }
  return code;
}

// The advice is joined with a line break, so Fail prints it as a line of its own. The file name is
// put in so that the command to repeat can be read off directly.
int StationFlash::FailInBootloader(const std::string& step, const std::string& message, int code) {
  return Fail(step,
              message + "\n" +
                  plu::FormatText(T_("the station stays in its bootloader without a complete application; run plutool "
                                     "station-flash %s again to program it"),
                                  {fFileName}),
              code);
}

// The step is recorded even when nothing is printed, as with JSON output or in quiet mode.
void StationFlash::Step(const std::string& step) {
  fSteps.Push(step);
  // The step's name stays as the JSON's "steps" give it.
  if (!fContext.cl.json && !fContext.cl.quiet)
    fContext.io.out << plu::FormatText(plu::LocalizeTool("step: %s"), {step}) << '\n' << std::flush;
}

// The device reports the maximum first and the position second, while Update takes them the other
// way round. The callback captures this, so it relies on this object still existing whenever the
// device reports progress.
void StationFlash::RegisterProgress() {
  fSession.Device().RegisterEvents(
      [this](TDevice*, int32_t max, int32_t position) { fProgress.Update(position, max); });
}

// The error text is dropped because callers have their own result to report. The session is
// reopened only if the start was accepted; after that the session's device shows the mode the
// station came back in.
void StationFlash::RestartApplication() {
  std::string ignored;
  if (fWasRunning && fSession.Device().Start(ignored)) fSession.Reopen(kRestartWaitMs);
}

// Runs before the station is reset, so each refusal here leaves it as it was.
int StationFlash::Confirm(const StationHexFile& file) {
  if (InterruptShield::Received() != 0)
    return Fail("confirm", T_("interrupted; nothing was changed"), kExitInterrupted);
  // No question is asked with the yes option, without a terminal to answer from, or when only
  // verifying, which writes nothing. Without a terminal the run therefore goes ahead unasked.
  if (fContext.cl.yes || !fContext.io.inIsTerminal || fContext.cl.verifyOnly) return kExitOk;
  const auto& station = fSession.Chosen();
  fContext.io.err << plu::FormatText(plu::LocalizeToolPlural("station-flash erases the station's application and "
                                                             "writes %d byte from %s (%s) into the station %s at %s.",
                                                             "station-flash erases the station's application and "
                                                             "writes %d bytes from %s (%s) into the station %s at %s.",
                                                             file.dataBytes),
                                     {std::to_string(file.dataBytes), fFileName,
                                      ShownRangeText(file.lowest, file.highest), station.serial, station.node})
                  << '\n'
                  << plu::LocalizeTool(
                         "Do not unplug the station, the handheld or the computer until plutool has "
                         "finished.")
                  << '\n'
                  // TRANSLATORS: y is the answer yes; use the letter translated as "y".
                  << plu::LocalizeTool("Erase and write now? [y/N] ") << std::flush;
  std::string answer;
  const bool answered = InterruptShield::ReadLine(answer);
  // Checked before the answer, since an interrupted prompt should end with kExitInterrupted and
  // not count as a plain no. The line break moves the message off the prompt's line.
  if (InterruptShield::Received() != 0) {
    fContext.io.err << '\n';
    return Fail("confirm", T_("cancelled; nothing was changed"), kExitInterrupted);
  }
  // No line to read counts as a refusal, just like an answer that is not yes.
  if (!answered || !IsYesAnswer(answer)) return Fail("confirm", T_("cancelled; nothing was changed"));
  return kExitOk;
}

int StationFlash::EnterBootloader() {
  Step("bootloader");
  TDevice& device = fSession.Device();
  // Has to be noted before the reset, because afterwards the mode no longer tells what the station
  // was doing at the start.
  fWasRunning = device.Mode() == dmProgram;
  if (fWasRunning) {
    std::string error;
    if (!device.Reset(false, error)) return Fail("bootloader", error);
    const bool back = fSession.Reopen(kRestartWaitMs);
    if (!back) return Fail("bootloader", T_("the station did not answer after its reset"));
    // Asks the session for its device again after the reopen instead of using the reference taken
    // above. A station that came back in another mode is refused here, before any step that needs
    // the bootloader.
    if (fSession.Device().Mode() != dmBootLoader)
      return Fail("bootloader", T_("the station did not start its bootloader"));
  }
  // Done after a possible reopen, so that the callback is attached to the device that the erase,
  // download and verify will use.
  RegisterProgress();
  return kExitOk;
}

// The table is whole when the station still answers and its EEPROM, described last, came.
int StationFlash::ReadSectorTable() {
  Step("sector table");
  TDevice& device = fSession.Device();
  // The count is tested first, so Get is not called with -1 on an empty table.
  const bool eepromLast = device.Count() > 0 && device.Get(device.Count() - 1)->IsEEProm();
  // A lost connection or a table that does not end with the EEPROM counts as partial. Twelve flash
  // sectors and no EEPROM are refused, because checking a file against half a table would give a
  // wrong verdict. An empty table from a station still connected gets its own message below.
  if (!fSession.Usb().Connected() || (device.Count() > 0 && !eepromLast)) {
    return Fail("sector table",
                plu::FormatText(plu::PluralText("the station's sector table did not arrive whole (%d sector described "
                                                "before the station stopped answering); nothing was erased or written",
                                                "the station's sector table did not arrive whole (%d sectors described "
                                                "before the station stopped answering); nothing was erased or written",
                                                static_cast<uint64_t>(device.Count())),
                                {std::to_string(device.Count())}) +
                    "\n" + T_("unplug the station, plug it in again and retry"));
  }
  if (device.Count() == 0) return Fail("sector table", T_("the station's bootloader describes no sectors"));
  return kExitOk;
}

// The last check of the file before the erase: its addresses are compared with the sectors that
// this station described.
int StationFlash::CheckAgainstStation(const StationHexFile& file) {
  Step("check file");
  TDevice& device = fSession.Device();
  const uint32_t base = device.GetLowestFlashAddress();
  const uint32_t total = device.GetTotalSectorSize();
  std::string error;
  // Nothing has been changed yet, so a station that was running its application is sent back to it
  // before the refusal is reported.
  if (!CheckAgainstSectors(file, SectorSpans(device), base, total, error)) {
    RestartApplication();
    return Fail("check file", plu::FormatText(T_("%s, %s; nothing was erased or written"), {fFileName, error}));
  }
  // Uses the same base and total as the check, and only after that has passed, so image and
  // verdict refer to the same memory range.
  fImage = BuildStationImage(file, base, total);
  return kExitOk;
}

// The last point at which a signal ends the run with the flash unchanged; from the erase on,
// stopping costs the station its application.
int StationFlash::StopIfInterrupted() {
  const int signal = InterruptShield::Received();
  if (signal == 0) return kExitOk;
  // Must come before the message is chosen, because the text depends on the mode the station is in
  // after the attempt to restart it.
  RestartApplication();
  return Fail("interrupted",
              plu::FormatText(fSession.Device().Mode() == dmProgram
                                  ? T_("%s before anything was erased: nothing was changed; the station runs its "
                                       "application")
                                  : T_("%s before anything was erased: nothing was changed; the station runs its "
                                       "bootloader"),
                              {InterruptShield::SignalName(signal)}),
              kExitInterrupted);
}

// From here on failures go through FailInBootloader, since the old application may already be
// gone.
int StationFlash::EraseAndDownload() {
  TDevice& device = fSession.Device();
  std::string error;
  Step("erase");
  // TRANSLATORS: the labels and units of station-flash's progress bars.
  fProgress.Begin(plu::LocalizeTool("erase"), plu::LocalizeTool("sectors"));
  if (!device.Erase(error)) return FailInBootloader("erase", error);
  fProgress.End(true);
  // A signal during the erase is acted on here, before the download starts. One that arrives later
  // does not stop the writing; StartAndIdentify mentions it once the station runs again.
  if (const int signal = InterruptShield::Received())
    return FailInBootloader("interrupted",
                            plu::FormatText(T_("%s after the erase"), {InterruptShield::SignalName(signal)}),
                            kExitInterrupted);

  Step("download");
  fProgress.Begin(plu::LocalizeTool("download"), plu::LocalizeTool("bytes"));
  // Cleared so that an empty text after a failed DownloadEx can be read as a refused finish, which
  // is how the next test uses it.
  error.clear();
  // The download ends by finishing the programming and reading the sector table again.
  if (!device.DownloadEx(fImage.data(), error)) {
    if (error.empty()) return FailInBootloader("finish", T_("the station refused to finish the programming"));
    return FailInBootloader(error == kFinishMessage ? "finish" : "download", error);
  }
  fProgress.End(true);
  // DownloadEx has already done the finishing, so this step is entered afterwards. When finishing
  // fails, the JSON names "finish" as the step but does not list it among "steps".
  Step("finish");
  return kExitOk;
}

// Compares the station's flash with fImage, either after a download or on its own.
int StationFlash::Verify(bool verifyOnly) {
  Step("verify");
  fProgress.Begin(plu::LocalizeTool("verify"), plu::LocalizeTool("bytes"));
  std::string error;
  if (!fSession.Device().VerifyEx(fImage.data(), error)) {
    // After a download a mismatch means that the new application cannot be relied on, so the
    // station is left in its bootloader.
    if (!verifyOnly) return FailInBootloader("verify", error);
    // Nothing was changed: a station that ran its application runs it again.
    RestartApplication();
    return Fail("verify", error);
  }
  fProgress.End(true);
  return kExitOk;
}

int StationFlash::StartAndIdentify(bool verifyOnly) {
  std::string error;
  Step("start");
  if (!fSession.Device().Start(error)) return FailInBootloader("start", error);
  Step("identify");
  // The start makes the station restart, so the session has to be reopened, and the device is
  // fetched again before its mode is read.
  if (!fSession.Reopen(kRestartWaitMs)) return Fail("identify", T_("the station did not answer after its start"));
  TDevice& device = fSession.Device();
  // Both are required: the station must have left the bootloader and must also report its firmware
  // as valid.
  if (device.Mode() != dmProgram || !device.FirmwareValid())
    return FailInBootloader(
        "identify", plu::FormatText(T_("the station does not run a valid application after its start (mode %s)"),
                                    {ModeText(device.Mode())}));
  // "verified" can be a fixed true because Program gets here only after Verify has returned
  // kExitOk.
  Json doc = Json::Object();
  doc.Set("station", fSession.StationJson())
      .Set("steps", fSteps)
      .Set("verified", true)
      .Set("mode", ModeText(device.Mode()))
      .Set("firmwareValid", device.FirmwareValid())
      .Set("firmwareVersion", device.FirmwareVersion());
  std::string text = plu::FormatText(verifyOnly ? plu::LocalizeTool("The station's memory matches %s.")
                                                : plu::LocalizeTool("The station was programmed from %s."),
                                     {fFileName}) +
                     "\n";
  text += plu::FormatText(plu::LocalizeTool("Firmware version %d, mode %s"),
                          {std::to_string(device.FirmwareVersion()), ModeText(device.Mode())}) +
          "\n";
  if (const int signal = InterruptShield::Received())
    fContext.Note(plu::FormatText(T_("%s came while the station was written; the programming was finished first"),
                                  {InterruptShield::SignalName(signal)}));
  return fContext.Succeed(std::move(doc), text);
}

// The order is fixed: the sector table is judged in the bootloader, the file check needs that
// table, and the image from the check is needed for both download and verify.
int StationFlash::Program(const StationHexFile& file, bool verifyOnly) {
  // From the reset into the bootloader until the station runs again: no shutdown or sleep.
  std::optional<plu::ShutdownBlock> block;
  // Only a writing run holds the block. As a local it is released on every return, including those
  // after a failure.
  if (!verifyOnly) block.emplace();
  if (const int code = EnterBootloader(); code != kExitOk) return code;
  if (const int code = ReadSectorTable(); code != kExitOk) return code;
  if (const int code = CheckAgainstStation(file); code != kExitOk) return code;
  if (const int code = StopIfInterrupted(); code != kExitOk) return code;
  if (!verifyOnly) {
    if (const int code = EraseAndDownload(); code != kExitOk) return code;
  }
  if (const int code = Verify(verifyOnly); code != kExitOk) return code;
  // A station that was already in its bootloader when only verifying was asked for is left there,
  // so there is no start and no new firmware version to report.
  if (verifyOnly && !fWasRunning) {
    Json doc = Json::Object();
    doc.Set("station", fSession.StationJson())
        .Set("steps", fSteps)
        .Set("verified", true)
        .Set("mode", ModeText(fSession.Device().Mode()));
    return fContext.Succeed(std::move(doc),
                            plu::FormatText(plu::LocalizeTool("The station's memory matches %s."), {fFileName}) + "\n");
  }
  return StartAndIdentify(verifyOnly);
}

// Every readable flash sector, chunk by chunk, as Intel HEX text.
int StationFlash::ReadFlash(std::string& hex) {
  TDevice& device = fSession.Device();
  HexWriter writer;
  uint8_t buffer[64];
  fProgress.Begin(plu::LocalizeTool("read"), plu::LocalizeTool("bytes"));
  // The total is added up beforehand with the same sector filter as the read loop; if the two
  // differed, the progress would not end at its maximum.
  int64_t total = 0;
  for (int32_t i = 0; i < device.Count(); ++i)
    if (device.Get(i)->IsFlash() && device.Get(i)->Readable()) total += device.Get(i)->Size();
  int64_t done = 0;
  for (int32_t i = 0; i < device.Count(); ++i) {
    TSector* sector = device.Get(i);
    if (!sector->IsFlash() || !sector->Readable()) continue;
    // The loop has no fixed step: offset moves on by the bytes actually used. A sector of 1024
    // bytes takes 18 chunks of 54, which is 972, and a last one of 52. A reply of 20 bytes moves
    // on by 20, and the next read starts there.
    for (uint32_t offset = 0; offset < sector->Size();) {
      const uint32_t address = sector->Adress() + offset;
      const int32_t n =
          sector->ReadChunk(buffer, sizeof buffer, address, std::min<uint32_t>(54, sector->Size() - offset));
      // Zero bytes count as a failure too; otherwise offset would stand still and the loop would
      // not end.
      if (n <= 0) {
        RestartApplication();
        return Fail("read", plu::FormatText(T_("the station did not answer when sector %d was read at %s; no file "
                                               "was written"),
                                            {std::to_string(sector->Number()), Hex(address, 8)}));
      }
      // n is positive here, so the cast keeps its value. The two limits keep a longer reply from
      // running past the sector's end or past the 54 bytes asked for.
      const uint32_t got = std::min<uint32_t>(static_cast<uint32_t>(n), sector->Size() - offset);
      const uint32_t used = std::min<uint32_t>(got, 54);
      writer.Data(address, buffer, used);
      offset += used;
      done += used;
      fProgress.Update(done, total);
    }
  }
  fProgress.End(true);
  hex = writer.Finish();
  return kExitOk;
}

// Shares the way into the bootloader and the table check with Program, but erases and writes
// nothing on the station.
int StationFlash::Backup() {
  if (const int code = EnterBootloader(); code != kExitOk) return code;
  if (const int code = ReadSectorTable(); code != kExitOk) return code;
  Step("read");
  std::string hex;
  if (const int code = ReadFlash(hex); code != kExitOk) return code;
  // Written beside the target first, so that an interrupted run never leaves half a backup.
  const std::string part = fFileName + ".part";
  bool saved = static_cast<bool>(std::ofstream(part, std::ios::binary | std::ios::trunc) << hex);
  std::error_code ec;
  // Replaces an existing file of that name. It is skipped when writing the part file failed, so
  // the earlier backup then stays as it was.
  if (saved) std::filesystem::rename(part, fFileName, ec);
  if (!saved || ec) {
    // ec is reused and its new value ignored: the failure has been decided already, and the part
    // file may not even exist.
    std::filesystem::remove(part, ec);
    RestartApplication();
    return Fail("save", plu::FormatText(T_("cannot write %s"), {fFileName}));
  }
  // The step is listed only when there is an application to return to; RestartApplication makes
  // the same test itself.
  if (fWasRunning) Step("start");
  RestartApplication();
  Json doc = Json::Object();
  doc.Set("station", fSession.StationJson()).Set("steps", fSteps).Set("file", fFileName);
  // Read after the restart, so it gives the mode in which the station is left.
  doc.Set("mode", ModeText(fSession.Device().Mode()));
  return fContext.Succeed(
      std::move(doc), plu::FormatText(plu::LocalizeTool("The station's flash was saved to %s."), {fFileName}) + "\n");
}

int RunBackup(Context& context) {
  const std::string& fileName = context.cl.readFile;
  // Tested before the session is opened, so an unusable file name is reported without the station
  // being reset.
  if (!CanCreate(fileName))
    return context.Fail(kExitUsage, plu::FormatText(T_("cannot write '%s'; nothing was sent"), {fileName}));
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  StationFlash flash(context, session, fileName);
  return flash.Backup();
}

} // namespace

int RunStationFlash(Context& context) {
  // Lives until the command returns and so covers the backup as well. Confirm and Program ask it
  // for signals received in the meantime.
  InterruptShield shield;
  // A file name to read into selects the backup; no operand is used in that case.
  if (!context.cl.readFile.empty()) return RunBackup(context);
  // front() needs at least one operand, so the command line must have been checked for that before
  // this point.
  const std::string& fileName = context.cl.operands.front();
  // The whole file is read and checked before the station is touched.
  StationHexFile file;
  std::string error;
  if (!ReadStationHexFile(fileName, file, error))
    return context.Fail(kExitFailed, plu::FormatText(T_("%s; nothing was sent to the station"), {error}));
  StationSession session(context);
  if (const int code = session.Open(); code != kExitOk) return code;
  StationFlash flash(context, session, fileName);
  // Asked after the file was read and the station chosen, because the question names the size, the
  // address range, the serial and the node.
  if (const int code = flash.Confirm(file); code != kExitOk) return code;
  return flash.Program(file, context.cl.verifyOnly);
}

// Opens no session, so it works without a station. It can therefore judge the file only in itself,
// not against a sector table, and the text says so.
int RunCheck(Context& context) {
  const std::string& fileName = context.cl.operands.front();
  StationHexFile file;
  std::string error;
  if (!ReadStationHexFile(fileName, file, error)) return context.Fail(kExitFailed, error);
  Json doc = Json::Object();
  // "lines" is the number that the text shows as records, while "dataRecords" counts the entries
  // of file.data.
  doc.Set("file", fileName)
      .Set("lines", file.lines)
      .Set("dataRecords", static_cast<int64_t>(file.data.size()))
      .Set("dataBytes", static_cast<int64_t>(file.dataBytes))
      .Set("lowestAddress", file.lowest)
      .Set("highestAddress", file.highest);
  const std::string text =
      plu::FormatText(
          // TRANSLATORS: the file, its number of records, its number of data bytes, its addresses.
          plu::LocalizeTool("%s: Intel HEX, %s, %s at %s"),
          {fileName,
           plu::FormatText(plu::LocalizeToolPlural("%d record", "%d records", static_cast<uint64_t>(file.lines)),
                           {std::to_string(file.lines)}),
           plu::FormatText(plu::LocalizeToolPlural("%d data byte", "%d data bytes", file.dataBytes),
                           {std::to_string(file.dataBytes)}),
           ShownRangeText(file.lowest, file.highest)}) +
      "\n" +
      plu::LocalizeTool(
          "Whether these addresses lie in writeable sectors only the station tells: station-flash "
          "checks that before it erases anything.") +
      "\n";
  return context.Succeed(std::move(doc), text);
}

} // namespace plu::cli
