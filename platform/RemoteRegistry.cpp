/*
 * Keeps no registry data: each keyed operation becomes one request to the registry service and
 * waits for its answer. The overrides fill a Request and hand it to ask(), which packs it, makes
 * the device call, unpacks the reply and logs failures. Results reach the caller's output only
 * when the status is Ok. The one state that changes between calls is the flag that remembers a
 * missing service.
 */
#include "platform/RemoteRegistry.h"

#include "platform/DeviceChannel.h"
#include "platform/Log.h"
#include "platform/RegistryWire.h"

#include <atomic>

namespace vx {
namespace {

using regwire::Call;

class ServiceStore final : public RegistryStore {
public:
    ServiceStore(std::filesystem::path socket, uid_t owner) : m_socket(std::move(socket)), m_owner(owner) {}

    bool keyExists(RegRoot root, std::string_view path) override
    {
        // NotFound and Failed both come out as false; only the log tells them apart.
        return ask({Call::KeyExists, root, std::string(path)}).status == RegStatus::Ok;
    }
    RegStatus createKey(RegRoot root, std::string_view path) override
    {
        return ask({Call::CreateKey, root, std::string(path)}).status;
    }
    RegStatus deleteKey(RegRoot root, std::string_view path) override
    {
        return ask({Call::DeleteKey, root, std::string(path)}).status;
    }
    RegStatus copyKey(RegRoot fromRoot, std::string_view from, RegRoot toRoot, std::string_view to) override
    {
        // The braces fill Request in the order of its members; the two empty ones stand for name
        // and value, so that the target lands in toRoot and toPath. Reordering Request would
        // change what these calls send.
        return ask({Call::CopyKey, fromRoot, std::string(from), {}, {}, toRoot, std::string(to)}).status;
    }
    RegStatus subkeyNames(RegRoot root, std::string_view path, std::vector<std::string>& names) override
    {
        regwire::Answer answer = ask({Call::SubkeyNames, root, std::string(path)});
        if (answer.status == RegStatus::Ok)
            names = std::move(answer.names);
        return answer.status;
    }
    RegStatus values(RegRoot root, std::string_view path, std::vector<NamedValue>& values) override
    {
        regwire::Answer answer = ask({Call::Values, root, std::string(path)});
        if (answer.status == RegStatus::Ok)
            values = std::move(answer.values);
        return answer.status;
    }
    RegStatus walkTree(RegRoot root, std::string_view path, const RegTreeVisitor& visit) override
    {
        // The whole tree is here before the first visit, so the visitor runs after the device call
        // has ended and sees no part of a walk that failed.
        const regwire::Answer answer = ask({Call::WalkTree, root, std::string(path)});
        if (answer.status == RegStatus::Ok)
            for (const regwire::TreeKey& key : answer.tree)
                visit(key.path, key.values);
        return answer.status;
    }
    RegStatus readValue(RegRoot root, std::string_view path, std::string_view name, RegValue& value) override
    {
        regwire::Answer answer = ask({Call::ReadValue, root, std::string(path), std::string(name)});
        // An Ok answer must carry exactly one value: front() of an empty list would be undefined.
        // The check comes before anything is written to `value`.
        if (answer.status == RegStatus::Ok && answer.values.size() != 1)
            return RegStatus::Failed;
        if (answer.status == RegStatus::Ok)
            value = std::move(answer.values.front().second);
        return answer.status;
    }
    RegStatus writeValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value) override
    {
        return ask({Call::WriteValue, root, std::string(path), std::string(name), value}).status;
    }
    RegStatus deleteValue(RegRoot root, std::string_view path, std::string_view name) override
    {
        return ask({Call::DeleteValue, root, std::string(path), std::string(name)}).status;
    }
    // The service holds no transaction across device calls: the body's calls are answered one by
    // one, each as its own transaction of the service.
    RegStatus transaction(const std::function<RegStatus()>& body) override { return body(); }
    RegStatus readTogether(const std::function<RegStatus()>& body) override { return body(); }

private:
    std::filesystem::path m_socket;
    uid_t m_owner;
    // Mutable because ask() is const, atomic so that of several threads missing the service at
    // once just one gets false from the exchange and logs.
    mutable std::atomic<bool> m_serviceMissed{false};

    regwire::Answer ask(const regwire::Request& request) const
    {
        const std::string input = regwire::packRequest(request);
        DeviceAnswer reply;
        regwire::Answer answer;
        const DeviceCall call =
            callDevice(m_socket, m_owner, {static_cast<std::uint32_t>(request.call), input, kMaxDeviceBuffer}, reply);
        if (call == DeviceCall::NoDevice) {
            answer.reason = "no registry service answers at " + m_socket.string();
            // Said once while it stays away, not at every call a program makes meanwhile.
            if (!m_serviceMissed.exchange(true))
                log::warning("Registry: " + answer.reason);
            return answer;
        }
        m_serviceMissed = false;
        // The output is unpacked only when the device call went through. A failed unpack may leave
        // names or values half read, so the whole answer is replaced, not just its status.
        if (call == DeviceCall::Failed || !regwire::unpackAnswer(reply.output, answer))
            answer = {RegStatus::Failed, "the registry service gave no answer to the call"};
        // NotFound is an ordinary result and is not logged.
        if (answer.status == RegStatus::Failed)
            log::warning("Registry: " + answer.reason);
        return answer;
    }
};

} // namespace

std::unique_ptr<RegistryStore> registryServiceStore(const std::filesystem::path& runFolder, uid_t owner)
{
    // Constructing the store contacts nobody; a missing service shows at the first call.
    return std::make_unique<ServiceStore>(deviceSocketPath(runFolder, regwire::kDevice), owner);
}

} // namespace vx
