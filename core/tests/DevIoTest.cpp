// DevIo against a device served on a thread of the test, and with no driver at all.
#include "core/DevIo.h"

#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <thread>

namespace vx {
namespace {

using namespace std::string_literals;

// Serves one device of the machine on a thread: code 7 records its input and answers "out!" to a
// caller with an output buffer; every other code fails.
class FakeDevice {
public:
    FakeDevice(Machine& machine, std::string_view name)
        : m_server(machine.runFolder(), name, PrivilegeLine(machineOwner(machine.root()))), m_thread([this] {
              m_server.serve([this](const DeviceRequest& request) {
                  DeviceAnswer answer;
                  answer.success = request.code == 7;
                  if (answer.success) {
                      m_lastInput = std::string(request.input);
                      answer.output = request.outputSize > 0 ? "out!" : "";
                  }
                  return answer;
              });
          })
    {
    }
    ~FakeDevice()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string lastInput() const { return m_lastInput; }

private:
    DeviceServer m_server;
    std::string m_lastInput;
    // Members are built in the order of declaration, so the thread has to stay the last one.
    std::thread m_thread;
};

TEST(DevIo, EveryCallFailsCleanlyWithoutADriver)
{
    test::TestMachine tm;
    DevIo io(tm.machine());
    char buffer[16] = "untouched";
    const std::uint32_t on = 1;
    EXPECT_FALSE(io.FileLockCommand(50, &on, 4));
    EXPECT_FALSE(io.FileLockQuery(21, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "untouched");
    // This query reports a byte count, 4 in the next test, so its failure is -1 and not false or
    // 0.
    EXPECT_EQ(io.CryptDiskQuery(50, buffer, 4), -1);
    EXPECT_FALSE(io.CryptDiskCommand(30, "R\0", 2));
    // Unlike the query buffer above, the output string of control is emptied when the call fails.
    std::string output = "stale";
    EXPECT_EQ(io.control(kFileLockDevice, 1001, {}, 100, output), DeviceCall::NoDevice);
    EXPECT_TRUE(output.empty());
}

TEST(DevIo, CallsReachTheirDevice)
{
    test::TestMachine tm;
    DevIo io(tm.machine());
    {
        // The block ends this device's life before the last check, which needs FILELOCK gone while
        // CRYPTDSK is being served.
        FakeDevice filelock(tm.machine(), kFileLockDevice);
        // The length 6 counts the NUL written in the literal, and the device must receive it too.
        EXPECT_TRUE(io.FileLockCommand(7, "table\0", 6));
        EXPECT_EQ(filelock.lastInput(), "table\0"s);
        EXPECT_FALSE(io.FileLockCommand(20, "x", 1)) << "the device's failure is the call's";
        // Seven digits and the NUL fill the 8 bytes; the 4-byte answer replaces 1234 and leaves
        // 567 and the NUL.
        char buffer[8] = "1234567";
        EXPECT_TRUE(io.FileLockQuery(7, buffer, sizeof buffer));
        EXPECT_EQ(std::string(buffer, 8), "out!567\0"s) << "the answer lands at the start, the rest stays";
        EXPECT_FALSE(io.FileLockQuery(7, buffer, 3)) << "an answer larger than the buffer fails";
        EXPECT_EQ(io.CryptDiskQuery(7, buffer, sizeof buffer), -1) << "CRYPTDSK is another device";
    }
    FakeDevice cryptdisk(tm.machine(), kCryptDiskDevice);
    char buffer[8] = {};
    EXPECT_EQ(io.CryptDiskQuery(7, buffer, sizeof buffer), 4);
    EXPECT_TRUE(io.CryptDiskCommand(7, "R\0", 2));
    EXPECT_EQ(cryptdisk.lastInput(), "R\0"s);
    // Code 7 would succeed on the running device, so a failure here shows that the call did not
    // end up at CRYPTDSK.
    EXPECT_FALSE(io.FileLockCommand(7, "x", 1));
}

} // namespace
} // namespace vx
