// No reply a station can send makes an operation crash, hang or report success: every reply
// of the virtual station is dropped, cut, lengthened, re-headed or replaced by garbage, for
// every operation, first as a table and then at random with a fixed seed.
#include <gtest/gtest.h>

#include <random>

#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "sim/WirelessHandheld.h"
#include "tests/device/ScriptedStation.h"

using namespace plu::test;
using namespace std::chrono_literals;
using plu::sim::StationMode;
using plu::sim::VirtualStation;

namespace {

// The random test casts a number from 0 to 7 to this type, so the values must stay contiguous from
// 0 and the modulus there must match their count.
enum class Mutation { None, Drop, WrongHeader, Shorter, Longer, TinyLength, Garbage, FlipPayload };
const char* Name(Mutation m) {
  switch (m) {
  case Mutation::None: return "none";
  case Mutation::Drop: return "drop";
  case Mutation::WrongHeader: return "wrong header";
  case Mutation::Shorter: return "one byte shorter";
  case Mutation::Longer: return "one byte longer";
  case Mutation::TinyLength: return "length byte 0 or 1";
  case Mutation::Garbage: return "garbage";
  case Mutation::FlipPayload: return "payload bit flipped";
  }
  return "?";
}

// Used both for re-headed replies and for the background chatter, so it must differ from every
// header that an operation waits for.
constexpr uint8_t kUnusedHeader = 0x7D;

// Rewrites every reply of the station on its way to the host.
class Mutator {
public:
  // The sink gets each reply before the host does and passes it on with its original delay, or
  // swallows it when Apply returns false. It captures this, so the destructor has to take it out
  // of the station again.
  explicit Mutator(VirtualStation& station) : station_(station) {
    station_.SetReportSink([this](std::vector<uint8_t> report, std::chrono::milliseconds delay) {
      if (Apply(report)) station_.SendInputReport(report, delay);
    });
  }
  ~Mutator() { station_.SetReportSink(nullptr); }
  void Set(Mutation m) {
    // Replies may be rewritten on another thread while the test switches the mutation, so both
    // sides take the lock. It also guards the random generator.
    std::lock_guard l(m_);
    mutation_ = m;
  }

private:
  bool Apply(std::vector<uint8_t>& r) { // r[0] report ID, r[1] length, r[2] header
    std::lock_guard l(m_);
    // A report too short to hold a length and a header is passed on unchanged; the cases below
    // index r[1] and r[2].
    if (r.size() < 3) return true;
    switch (mutation_) {
    case Mutation::None: return true;
    case Mutation::Drop: return false;
    case Mutation::WrongHeader: r[2] = kUnusedHeader; return true;
    // Only the length byte changes, the report keeps its size: 10 becomes 9, while 2 and below
    // become 1.
    case Mutation::Shorter: r[1] = static_cast<uint8_t>(r[1] > 2 ? r[1] - 1 : 1); return true;
    // Stops at 0xFF, as adding one there would wrap to 0 and make a tiny length instead of a
    // longer one.
    case Mutation::Longer: r[1] = static_cast<uint8_t>(r[1] < 0xFF ? r[1] + 1 : 0xFF); return true;
    // The length byte counts itself and the header, so an honest reply has at least 2 and both 0
    // and 1 are impossible values.
    case Mutation::TinyLength: r[1] = static_cast<uint8_t>(rng_() % 2); return true;
    case Mutation::Garbage:
      // Starts at 1 to keep the report ID; length, header and payload all become random.
      for (size_t i = 1; i < r.size(); ++i) r[i] = static_cast<uint8_t>(rng_());
      return true;
    case Mutation::FlipPayload:
      // Payload starts at r[3] and is r[1] - 2 bytes long, so length 10 picks an index from 3 to
      // 10. The cap of 64 keeps the highest index at 64, the last byte of a 65-byte report. Length
      // 2 has no payload to flip.
      if (r[1] > 2) r[3 + rng_() % (std::min<size_t>(r[1], 64) - 2)] ^= static_cast<uint8_t>(1u << (rng_() % 8));
      return true;
    }
    return true;
  }
  VirtualStation& station_;
  std::mutex m_;
  Mutation mutation_ = Mutation::None;
  std::mt19937 rng_{20261215};
};

struct Op {
  const char* name;
  std::function<bool(TDevice&)> run;                    // true = the operation reported success
  bool mayPassCutOrLonger;                              // a cut or lengthened reply can be legitimately accepted
  // Called by Prepare before every single run, not once per table, since a run may change the
  // state it set up.
  std::function<void(VirtualStation&)> setup = nullptr; // station state the operation needs
};

constexpr uint16_t kWirelessAddr = 0x0042;

std::vector<Op> ProgramOps() {
  // Static, so that the lambdas can use the buffers without capturing them and still find them
  // after this function has returned.
  static const std::vector<uint8_t> segment(128, 0x3C);
  static const std::vector<uint8_t> sector(4096, 0xFF);
  // Each entry turns its operation's own result into a plain success flag: PLU_WriteBlock must
  // report all 128 bytes, PLU_SendData more than 0, and the calls tested with >= 0 treat a
  // negative count as failure. Only RHN_GetNetworkChildren may pass with a length that is off by
  // one.
  return {
      {"RHN_GetAutoInformFlags",
       [](TDevice& d) {
         uint32_t v;
         return d.RHN_GetAutoInformFlags(v);
       },
       false},
      {"RHN_ReadSerialNumber",
       [](TDevice& d) {
         uint32_t v;
         return d.RHN_ReadSerialNumber(v);
       },
       false},
      {"RHN_ReadSettings",
       [](TDevice& d) {
         TEEPromSettings v;
         return d.RHN_ReadSettings(v);
       },
       false},
      {"RHN_ReadSecurity",
       [](TDevice& d) {
         TEEPromSecurity v;
         return d.RHN_ReadSecurity(v);
       },
       false},
      {"RHN_ReadDCCSettings",
       [](TDevice& d) {
         TEEPromDCCSettings v;
         return d.RHN_ReadDCCSettings(v);
       },
       false},
      // RHN_GetWirelessModuleVersion is not in the table: its 66-byte record never arrives whole
      // in one report, so it fails with honest replies too (tests/device/ReplyLengthTest.cpp).
      {"RHN_GetSystemState",
       [](TDevice& d) {
         TSystemStateData v;
         return d.RHN_GetSystemState(v);
       },
       false},
      {"RHN_GetRailCom",
       [](TDevice& d) {
         TRailComData v;
         return d.RHN_GetRailCom(v);
       },
       false},
      {"RHN_GetNetworkChildren",
       [](TDevice& d) {
         TNetworkChildren v;
         return d.RHN_GetNetworkChildren(v);
       },
       true},
      {"PLU_EnterBootMode", [](TDevice& d) { return d.PLU_EnterBootMode(); }, false},
      {"PLU_InitData", [](TDevice& d) { return d.PLU_InitData(); }, false},
      {"PLU_WriteBlock", [](TDevice& d) { return d.PLU_WriteBlock(7, segment.data()) == 128; }, false},
      {"PLU_SendData", [](TDevice& d) { return d.PLU_SendData(segment.data(), 14) > 0; }, false},
      {"PLPBL_GetInfo",
       [](TDevice& d) {
         TFlashInfo v;
         return d.PLPBL_GetInfo(kWirelessAddr, v);
       },
       false},
      {"PLPBL_EraseSector", [](TDevice& d) { return d.PLPBL_EraseSector(kWirelessAddr, 0x2000); }, false},
      {"PLPBL_VerifySector",
       [](TDevice& d) {
         uint8_t p;
         return d.PLPBL_VerifySector(kWirelessAddr, 0x2000, sector.data(), p);
       },
       false},
      {"PLPBL_SectorEmpty",
       [](TDevice& d) {
         bool e;
         return d.PLPBL_SectorEmpty(kWirelessAddr, 0x2000, e);
       },
       false},
      {"PLPBL_PutData", [](TDevice& d) { return d.PLPBL_PutData(kWirelessAddr, 0x2000, segment.data(), 40, true) > 0; },
       false},
      {"PLPBL_PutData unverified",
       [](TDevice& d) { return d.PLPBL_PutData(kWirelessAddr, 0x2000, segment.data(), 40, false) > 0; }, false},
      {"PLPBL_GetData",
       [](TDevice& d) {
         uint8_t b[54];
         return d.PLPBL_GetData(kWirelessAddr, 0x2000, b, 54) >= 0;
       },
       false},
      {"PLPBL_LockUI", [](TDevice& d) { return d.PLPBL_LockUI(kWirelessAddr, 2); }, false},
      {"PLP_ReadMACAddr",
       [](TDevice& d) {
         uint16_t v;
         return d.PLP_ReadMACAddr(kWirelessAddr, v);
       },
       false},
      {"PLP_TestVersion",
       [](TDevice& d) {
         TTestVersion v;
         return d.PLP_TestVersion(kWirelessAddr, v);
       },
       false},
      {"PLP_TestState",
       [](TDevice& d) {
         TTestState v;
         return d.PLP_TestState(kWirelessAddr, v);
       },
       false},
      {"PLP_TestReadEEProm",
       [](TDevice& d) {
         uint8_t b[48];
         return d.PLP_TestReadEEProm(kWirelessAddr, 0, b, 48) >= 0;
       },
       false},
      {"PLP_TestWriteEEProm",
       [](TDevice& d) { return d.PLP_TestWriteEEProm(kWirelessAddr, 0, segment.data(), 48) >= 0; }, false},
  };
}

std::vector<Op> BootloaderOps() {
  // Erase first loads 16 zero bytes at 0x1000, so that the memory is not blank from an earlier
  // run. DownloadEx and VerifyEx build the same image, 0xFF except for bytes 0x10 to 0x8F, which
  // hold their own index; the minimum size of 0x90 keeps that loop inside the buffer even if no
  // sector was found. Sector Update checks Count first because Get(0) needs a sector.
  return {
      {"Erase",
       [](TDevice& d) {
         std::string e;
         return d.Erase(e);
       },
       false, [](VirtualStation& st) { st.LoadMemory(0x1000, std::vector<uint8_t>(16, 0x00)); }},
      {"DownloadEx",
       [](TDevice& d) {
         std::vector<uint8_t> image(std::max<uint32_t>(d.GetTotalSectorSize(), 0x90), 0xFF);
         for (size_t i = 0x10; i < 0x90; ++i) image[i] = static_cast<uint8_t>(i);
         std::string e;
         return d.DownloadEx(image.data(), e);
       },
       false},
      {"VerifyEx",
       [](TDevice& d) {
         std::vector<uint8_t> image(std::max<uint32_t>(d.GetTotalSectorSize(), 0x90), 0xFF);
         for (size_t i = 0x10; i < 0x90; ++i) image[i] = static_cast<uint8_t>(i);
         std::string e;
         return d.VerifyEx(image.data(), e);
       },
       true},
      {"FinishProgram",
       [](TDevice& d) {
         std::string e;
         return d.FinishProgram(e);
       },
       false},
      {"Sector Update", [](TDevice& d) { return d.Count() > 0 && d.Get(0)->Update(); }, false},
  };
}

struct Harness {
  // Members are built in declaration order: the clock is installed before the rig exists, and the
  // mutator needs the rig's station. Teardown runs the other way round, so the sink is removed
  // while the station still lives and the clock is uninstalled before it is destroyed.
  explicit Harness(StationMode mode)
      : clock(1, 1),
        scope(&clock),
        rig(std::make_shared<VirtualStation>(mode), nullptr, VirtualStation::DefaultInfo()),
        mutator(rig.Station()) {
    // Some operations in the table address a handheld and not the station itself, so one in
    // bootloader state and one that answers at kWirelessAddr are attached; without them those
    // operations would fail even with honest replies.
    rig.Station().SetHandheld(
        std::make_shared<plu::sim::VirtualHandheld>(plu::sim::VirtualHandheld::State::Bootloader));
    rig.Station().AddWirelessHandheld(std::make_shared<plu::sim::WirelessHandheld>(kWirelessAddr));
    // A steady trickle of unrelated reports wakes every blocking read, so that the fast
    // clock ends the waits without real time passing.
    rig.Station().SendInputReport(Bytes(65, 0));
    // Each report has length 2 and the unused header, so it wakes a waiting read but cannot be
    // taken for the reply. At the fast rate, 2 ms of real time are 20 ms on the clock.
    chatter = plu::jthread([this](plu::stop_token stop) {
      Bytes report(65, 0);
      report[1] = 2;
      report[2] = kUnusedHeader;
      while (!stop.stop_requested()) {
        rig.Station().SendInputReport(report);
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  ~Harness() {
    // The thread sends through the rig, so it has to end before the members are destroyed.
    chatter.request_stop();
    chatter.join();
  }
  // A clean state before each operation: the station identified (and its sectors read), and
  // no late reply of an earlier operation left in the queue.
  // Runs in real time.
  void Prepare(const Op& op) {
    // Speed and mutation are reset first, because the setup, the draining and the identification
    // below all need honest replies and full time-outs.
    clock.SetFactor(1);
    mutator.Set(Mutation::None);
    if (op.setup) op.setup(rig.Station());
    uint8_t b[64];
    uint16_t n = 0;
    // Waits 50 ms for a header that no reply is expected to carry; the reports read meanwhile are
    // thrown away.
    rig.Dev().TransferEx(0, 0xEE, nullptr, 0, b, sizeof b, &n, 50); // drains late replies
    // Comes after the setup so that the sector data reflects the memory the setup has just
    // written.
    rig.Dev().Update(false);
  }
  // The operation's time-outs pass ten times faster: every reply is bad, so only how soon the
  // operation gives up changes, never whether it may succeed.
  void Mutate(Mutation m) {
    mutator.Set(m);
    clock.SetFactor(10);
  }

  FastClock clock;
  ClockScope scope;
  Rig<VirtualStation> rig;
  Mutator mutator;
  plu::jthread chatter;
};

void RunTable(StationMode mode, const std::vector<Op>& ops) {
  Harness h(mode);
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    h.Prepare(op);
    // The honest run comes first for every operation: if it failed here, the failures expected
    // below would prove nothing about the bad replies.
    ASSERT_TRUE(op.run(h.rig.Dev())) << "the operation must work with honest replies";
    // FlipPayload is left out, since a reply with one changed payload bit can still be well formed
    // and merely carry another value. It takes part in the random test, which does not look at the
    // result.
    for (Mutation m : {Mutation::Drop, Mutation::WrongHeader, Mutation::TinyLength, Mutation::Garbage,
                       Mutation::Shorter, Mutation::Longer}) {
      SCOPED_TRACE(Name(m));
      h.Prepare(op);
      h.Mutate(m);
      const bool ok = op.run(h.rig.Dev());
      const bool mayPass = op.mayPassCutOrLonger && (m == Mutation::Shorter || m == Mutation::Longer);
      // Where a cut or lengthened reply may be accepted, either outcome is fine and the run only
      // has to come back.
      if (!mayPass) { EXPECT_FALSE(ok); }
    }
  }
}

TEST(RobustnessTest, NoBadReplyMakesAStationOrHandheldCommandSucceed) { RunTable(StationMode::Program, ProgramOps()); }

TEST(RobustnessTest, NoBadReplyMakesAFlashOperationSucceed) { RunTable(StationMode::Bootloader, BootloaderOps()); }

TEST(RobustnessTest, RandomBadRepliesNeverCrashOrHang) {
  std::mt19937 rng(4711);
  // Each mode gets a fresh harness, so the bootloader rounds do not inherit a state from the
  // program rounds.
  for (StationMode mode : {StationMode::Program, StationMode::Bootloader}) {
    Harness h(mode);
    const std::vector<Op> ops = mode == StationMode::Program ? ProgramOps() : BootloaderOps();
    for (int i = 0; i < 120; ++i) {
      const Op& op = ops[rng() % ops.size()];
      // Covers all eight values, None and FlipPayload included, so honest and bad exchanges follow
      // each other in any order.
      const auto m = static_cast<Mutation>(rng() % 8);
      SCOPED_TRACE(std::string(op.name) + " / " + Name(m));
      h.Prepare(op);
      h.Mutate(m);
      // The result is dropped on purpose, because with None the operation should succeed. The
      // round passes if the call returns.
      op.run(h.rig.Dev());
      // Identification with bad replies must not crash either.
      if (i % 10 == 0) h.rig.Dev().Update(false);
    }
    // The device is still usable afterwards.
    h.Prepare(ops.front());
    // Prepare has restored honest replies and identified the station anew, so the first operation
    // of the table must succeed whatever the rounds before have left behind.
    EXPECT_TRUE(ops.front().run(h.rig.Dev()));
  }
}

} // namespace
