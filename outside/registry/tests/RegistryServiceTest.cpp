// The registry service's answers, called in this process for each side.
#include "outside/registry/RegistryService.h"

#include "core/ProductSettings.h"
#include "platform/SessionControl.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using regwire::Call;

// The policies and the administrator's key stand for the two sorts of machine key: one the session
// may read, one it may not even see.
constexpr const char* kPolicies = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const char* kAdminKey = "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList\\VXAdmin";

// The tests call the service directly and look at the same Registry object underneath it, so they
// can tell what an answer says from what really happened in the database.
class RegistryServiceTest : public ::testing::Test {
protected:
    // Must stay the first member: registry and service are initialized from it in the order of
    // declaration.
    test::TestMachine pc;
    Registry& registry = pc.registry();
    RegistryService service{pc.machine(), registry};

    void SetUp() override
    {
        for (const char* key : {kPolicies, kAdminKey, "Network\\Logon"})
            ASSERT_EQ(registry.createKey(RegRoot::LocalMachine, key), RegStatus::Ok);
        registry.writeValue(RegRoot::LocalMachine, kPolicies, "NoDrives", RegValue::dword(4));
        registry.writeValue(RegRoot::LocalMachine, kAdminKey, "ProfileImagePath", RegValue::text("C:\\ADMIN"));
        // Written straight to the registry, past the rules, so the secrets are in place before the
        // session side asks. Dir is not written here; the test machine already has it.
        registry.writeValue(RegRoot::LocalMachine, product::kKey, product::kDiskPassword, RegValue::text("secret"));
        registry.writeValue(RegRoot::LocalMachine, product::kKey, product::kDiskLetter, RegValue::text("key"));
        // Three hives cover the cases: the one used without a logon, the one of the account that
        // logs on, and one that is never the session's.
        for (const char* hive : {".DEFAULT\\Software", "PUPIL\\Software", "TEACHER\\Software"})
            registry.createKey(RegRoot::Users, hive);
    }

    // Kept out of SetUp because some tests need the state before it, where the session's hive is
    // .DEFAULT. It takes effect at the next call, since the service keeps no hive between calls.
    void profilesOn()
    {
        registry.writeValue(RegRoot::LocalMachine, "Network\\Logon", "UserProfiles", RegValue::dword(1));
    }

    // Enters below the device layer, so no packing or size limit plays a part.
    regwire::Answer ask(Side side, regwire::Request request) { return service.answer(side, std::move(request)); }

    // Keeps the order of the answer, and the comparisons below depend on it.
    std::vector<std::string> names(const std::vector<NamedValue>& values)
    {
        std::vector<std::string> result;
        for (const auto& [name, value] : values)
            result.push_back(name);
        return result;
    }
};

// Asking for a secret by name is refused outright, while a listing or walk that would contain it
// succeeds without it. Both ways are tried on the same data.
TEST_F(RegistryServiceTest, TheSessionSideIsRefusedTheSecretsAndSeesListingsWithoutThem)
{
    const regwire::Answer password =
        ask(Side::Session, {Call::ReadValue, RegRoot::LocalMachine, product::kKey.data(), product::kDiskPassword});
    // The refusal comes back as Failed with a reason, not as NotFound, and no value travels with
    // it.
    EXPECT_EQ(password.status, RegStatus::Failed);
    EXPECT_NE(password.reason.find("refused"), std::string::npos) << password.reason;
    EXPECT_TRUE(password.values.empty());

    const regwire::Answer dir =
        ask(Side::Session, {Call::ReadValue, RegRoot::LocalMachine, product::kKey.data(), product::kDir});
    ASSERT_EQ(dir.status, RegStatus::Ok);
    EXPECT_EQ(dir.values.at(0).second, RegValue::text("C:\\VARNEX"));

    // The same call from both sides: the session gets Dir alone, while the privileged side gets
    // Dir, DiskPWD and DiskLetter, which proves that the secrets were there to be hidden.
    const regwire::Answer product = ask(Side::Session, {Call::Values, RegRoot::LocalMachine, product::kKey.data()});
    EXPECT_EQ(names(product.values), std::vector<std::string>{"Dir"});
    const regwire::Answer all = ask(Side::Privileged, {Call::Values, RegRoot::LocalMachine, product::kKey.data()});
    EXPECT_EQ(names(all.values), (std::vector<std::string>{"Dir", "DiskPWD", "DiskLetter"}));

    // A walk of the whole machine: the policy there, no secret, no administrator, no other hive.
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::Users}) {
        const regwire::Answer walk = ask(Side::Session, {Call::WalkTree, root, ""});
        ASSERT_EQ(walk.status, RegStatus::Ok);
        // Paths, names and data go into one text, so a single search finds a leak wherever in the
        // walk it occurs.
        std::string seen;
        for (const regwire::TreeKey& key : walk.tree) {
            seen += key.path + "\n";
            for (const auto& [name, value] : key.values)
                seen += "  " + name + "=" + value.data + "\n";
        }
        EXPECT_EQ(seen.find("secret"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("VXAdmin"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("TEACHER"), std::string::npos) << seen;
        // Guards against an empty walk, which would pass the three searches above. Nobody is
        // logged on, so .DEFAULT is the hive expected below HKEY_USERS.
        EXPECT_NE(seen.find(root == RegRoot::LocalMachine ? "NoDrives" : ".DEFAULT\\Software"), std::string::npos)
            << seen;
    }
    const regwire::Answer profiles = ask(Side::Session, {Call::SubkeyNames, RegRoot::LocalMachine,
                                                         "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList"});
    // VXAdmin is the one profile the test created. The list itself may be read, so the answer is
    // Ok and empty.
    EXPECT_EQ(profiles.status, RegStatus::Ok);
    EXPECT_TRUE(profiles.names.empty());
    EXPECT_EQ(ask(Side::Session, {Call::KeyExists, RegRoot::LocalMachine, kAdminKey}).status, RegStatus::Failed);
    // The two empty braces are the value name and value, which a copy does not use. The source
    // tree holds the product's secrets further down, so the copy is refused although its
    // destination lies in the session's own hive.
    EXPECT_EQ(ask(Side::Session,
                  {Call::CopyKey, RegRoot::LocalMachine, "Software\\Morvell", {}, {}, RegRoot::CurrentUser, "Stolen"})
                  .status,
              RegStatus::Failed);
    EXPECT_FALSE(registry.keyExists(RegRoot::Users, ".DEFAULT\\Stolen"));
}

// Follows one session through logon and logoff, and checks at each stage which hive the unchanged
// request reaches.
TEST_F(RegistryServiceTest, CurrentUserIsTheHiveOfTheLoggedOnAccountWhateverTheCallerSays)
{
    // ask takes its request by value, so the resolving inside the service leaves this one saying
    // HKEY_CURRENT_USER for the second use.
    const regwire::Request write = {Call::CreateKey, RegRoot::CurrentUser, "Software\\Notepad"};
    // Nobody logged on, profiles off: the session's hive is .DEFAULT.
    EXPECT_EQ(service.sessionHive(), ".DEFAULT");
    ASSERT_EQ(ask(Side::Session, write).status, RegStatus::Ok);
    EXPECT_TRUE(registry.keyExists(RegRoot::Users, ".DEFAULT\\Software\\Notepad"));

    profilesOn();
    SessionRegistration host(pc.machine());
    host.recordLogon("PUPIL");
    EXPECT_EQ(service.sessionHive(), "PUPIL");
    ASSERT_EQ(ask(Side::Session, write).status, RegStatus::Ok);
    EXPECT_TRUE(registry.keyExists(RegRoot::Users, "PUPIL\\Software\\Notepad"));
    // Its own hive may also be named through HKEY_USERS: the rules judge the key, not the way it
    // was written.
    EXPECT_EQ(ask(Side::Session, {Call::CreateKey, RegRoot::Users, "PUPIL\\Software\\Paint"}).status, RegStatus::Ok);
    EXPECT_EQ(ask(Side::Session, {Call::CreateKey, RegRoot::Users, "TEACHER\\Software\\Paint"}).status,
              RegStatus::Failed);
    // The same hive took the session's write before the logon; now it no longer belongs to the
    // session.
    EXPECT_EQ(ask(Side::Session, {Call::CreateKey, RegRoot::Users, ".DEFAULT\\Software\\Paint"}).status,
              RegStatus::Failed);
    EXPECT_EQ(ask(Side::Session, {Call::CreateKey, RegRoot::CurrentUser, kPolicies}).status, RegStatus::Failed);
    // Deleting Software would take the Policies and shell folders keys with it, so the whole tree
    // is refused.
    EXPECT_EQ(ask(Side::Session, {Call::DeleteKey, RegRoot::CurrentUser, "Software"}).status, RegStatus::Failed);
    EXPECT_EQ(
        ask(Side::Session, {Call::WriteValue, RegRoot::LocalMachine, kPolicies, "NoDrives", RegValue::dword(0)}).status,
        RegStatus::Failed);
    // A Failed status alone could hide a change already made, so the database is asked as well:
    // the value is still 4.
    RegValue noDrives;
    ASSERT_EQ(registry.readValue(RegRoot::LocalMachine, kPolicies, "NoDrives", noDrives), RegStatus::Ok);
    EXPECT_EQ(noDrives.asDword(), 4u);
    EXPECT_FALSE(registry.keyExists(RegRoot::Users, "TEACHER\\Software\\Paint"));
    EXPECT_FALSE(registry.keyExists(RegRoot::Users, "PUPIL\\" + std::string(kPolicies)));

    // Profiles are still on here; it is the missing logon that brings .DEFAULT back.
    host.recordLogoff();
    EXPECT_EQ(service.sessionHive(), ".DEFAULT");
}

// Nobody is logged on, so the hive is .DEFAULT, and the two files name it in both ways: one as
// HKEY_CURRENT_USER, one as HKEY_USERS\.DEFAULT. The service must reduce both to
// Software\Lab\Locked and Software\Lab\Unlocked.
TEST_F(RegistryServiceTest, TheKeysOfTheGuardsSwitchFilesAreTheGuardsAlone)
{
    pc.writeFile("C:\\VARNEX\\Lock.reg",
                 "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Lab\\Locked]\r\n\"On\"=dword:1\r\n");
    // This entry has no values: naming a key is enough to guard it.
    pc.writeFile("C:\\VARNEX\\Unlock.reg", "REGEDIT4\r\n\r\n[HKEY_USERS\\.DEFAULT\\Software\\Lab\\Unlocked]\r\n");
    // The second key lies below a guarded one and is closed with it.
    for (const char* key : {"Software\\Lab\\Locked", "Software\\Lab\\Unlocked\\Deeper"})
        EXPECT_EQ(ask(Side::Session, {Call::CreateKey, RegRoot::CurrentUser, key}).status, RegStatus::Failed) << key;
    EXPECT_EQ(ask(Side::Session, {Call::CreateKey, RegRoot::CurrentUser, "Software\\Lab\\Free"}).status, RegStatus::Ok);
    EXPECT_EQ(ask(Side::Privileged, {Call::CreateKey, RegRoot::CurrentUser, "Software\\Lab\\Locked"}).status,
              RegStatus::Ok);
}

TEST_F(RegistryServiceTest, ASwitchFileThatCannotBeReadKeepsTheSessionFromWriting)
{
    const regwire::Request write = {Call::CreateKey, RegRoot::CurrentUser, "Software\\Notepad"};
    ASSERT_EQ(ask(Side::Session, write).status, RegStatus::Ok) << "no switch files: nothing is the guard's";
    // A folder under the file's name makes the read fail with something other than "not found".
    // The service then cannot know which keys are guarded, and fails the write.
    ASSERT_EQ(pc.files().createFolder("C:\\VARNEX\\Lock.reg"), WinError::Success);
    EXPECT_EQ(ask(Side::Session, write).status, RegStatus::Failed);
    // Reads and privileged writes never look at the switch files, so both go on working.
    EXPECT_EQ(ask(Side::Session, {Call::KeyExists, RegRoot::CurrentUser, "Software\\Notepad"}).status, RegStatus::Ok);
    EXPECT_EQ(ask(Side::Privileged, write).status, RegStatus::Ok);
}

TEST_F(RegistryServiceTest, DeviceCallsCarryTheCallAndItsAnswer)
{
    DeviceRequest request;
    request.side = Side::Session;
    // The call's number travels as the device code, beside the packed input.
    request.code = static_cast<std::uint32_t>(Call::ReadValue);
    const std::string input = regwire::packRequest({Call::ReadValue, RegRoot::LocalMachine, kPolicies, "NoDrives"});
    request.input = input;
    request.outputSize = kMaxDeviceBuffer;
    DeviceAnswer device = service.handle(request);
    ASSERT_TRUE(device.success);
    regwire::Answer answer;
    ASSERT_TRUE(regwire::unpackAnswer(device.output, answer));
    ASSERT_EQ(answer.status, RegStatus::Ok);
    EXPECT_EQ(answer.values.at(0).second, RegValue::dword(4));

    // An answer larger than the caller takes is a failure said in few bytes.
    request.outputSize = 100;
    const std::string bigInput = regwire::packRequest({Call::WalkTree, RegRoot::LocalMachine, ""});
    request.code = static_cast<std::uint32_t>(Call::WalkTree);
    request.input = bigInput;
    device = service.handle(request);
    // The replacement answer must unpack completely, so it has to fit in the 100 bytes allowed
    // here.
    ASSERT_TRUE(regwire::unpackAnswer(device.output, answer));
    EXPECT_EQ(answer.status, RegStatus::Failed);

    // Unknown codes and cut inputs are no calls.
    request.outputSize = kMaxDeviceBuffer;
    request.code = 77;
    EXPECT_FALSE(service.handle(request).success);
    request.code = static_cast<std::uint32_t>(Call::ReadValue);
    // One byte short is enough: the input must be complete before anything is run.
    request.input = std::string_view(input).substr(0, input.size() - 1);
    EXPECT_FALSE(service.handle(request).success);
}

} // namespace
} // namespace vx
