// A lost report counts as done for the caller, but the endpoint keeps why it was lost: the
// system call and its error number, or the give-up after the write limit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "VirtualFixture.h"

namespace plu::test {
namespace {

enum class Fault { Unplugged, WriteHangs, ReadRefused };

struct LossCase {
  const char* name;
  Fault fault;
  TDirection lostOn;
  TransferResult result;
  HidSystemError system;
  std::string text;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class TransferLossTest : public StationFixture<::testing::TestWithParam<LossCase>> {};

TEST_P(TransferLossTest, TheEndpointKeepsTheCauseOfItsLastLostReport) {
  const LossCase& c = GetParam();
  AttachStation(false);
  ASSERT_TRUE(usb.Open(path));
  EXPECT_FALSE(ReadEp()->LastLoss());
  EXPECT_FALSE(WriteEp()->LastLoss());
  switch (c.fault) {
  case Fault::Unplugged: device->Unplug(); break; // the removal notice waits in the loop: still open
  case Fault::WriteHangs: device->SetWriteHang(true); break;
  case Fault::ReadRefused: device->SetReadFail(true); break;
  }
  const uint8_t request = 0x01;
  if (c.lostOn == dWrite) {
    EXPECT_TRUE(usb.Write(1, &request, 1, false)); // lost, yet done
  }
  auto ep = c.lostOn == dWrite ? WriteEp() : ReadEp();
  ASSERT_TRUE(Eventually([&] { return ep->LastLoss().has_value(); }, 10s));
  const TTransferLoss loss = *ep->LastLoss();
  EXPECT_EQ(loss.Write, c.lostOn == dWrite);
  EXPECT_EQ(loss.Result, c.result);
  EXPECT_EQ(loss.System, c.system);
  EXPECT_EQ(loss.Text(), c.text);
}

HidSystemError Errno(const char* call, int error) { return {call, error, std::strerror(error)}; }

INSTANTIATE_TEST_SUITE_P(
    Faults, TransferLossTest,
    ::testing::Values(
        LossCase{"WriteToAnUnpluggedStation", Fault::Unplugged, dWrite, TransferResult::Failed, Errno("write", ENODEV),
                 "write: " + std::string(std::strerror(ENODEV)) + " (error " + std::to_string(ENODEV) + ")"},
        LossCase{"WriteThatNeverFinishes",
                 Fault::WriteHangs,
                 dWrite,
                 TransferResult::TimedOut,
                 {},
                 "write given up after 50 ms"},
        LossCase{"ReadTheDeviceRefuses", Fault::ReadRefused, dRead, TransferResult::Failed, Errno("read", EIO),
                 "read: " + std::string(std::strerror(EIO)) + " (error " + std::to_string(EIO) + ")"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace plu::test
