/*
 * Turns a device request into a registry call, decides whether the calling side may make it, and
 * runs it on the database. A packed request goes through handle to answer, which takes the lock,
 * replaces HKEY_CURRENT_USER by the session's hive, builds the rules for this one call and then
 * either refuses or passes the call to run. Hive and rules are worked out afresh each time, so a
 * logon or a changed switch file counts from the next call. Permission is settled in two places:
 * allowed judges the call as a whole, and run drops the entries of listings and walks that the
 * side may not read.
 */
#include "outside/registry/RegistryService.h"

#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PolicyKeys.h"
#include "platform/RegFile.h"
#include "platform/SessionControl.h"

namespace vx {
namespace {

using regwire::Call;

// CopyKey counts as a write because its destination changes. The result picks the verb of a
// refusal and decides whether answer reads the switch files.
bool writes(Call call)
{
    switch (call) {
    case Call::CreateKey:
    case Call::DeleteKey:
    case Call::CopyKey:
    case Call::WriteValue:
    case Call::DeleteValue:
        return true;
    default:
        return false;
    }
}

// The backslash goes in only between two non-empty parts, so ("Software", "Lab") gives
// "Software\Lab" while ("", "Software") gives "Software". Paths below a root and the start of a
// walk rely on this to get no stray separator.
std::string join(std::string_view path, std::string_view name)
{
    if (path.empty() || name.empty())
        return std::string(path.empty() ? name : path);
    return std::string(path) + "\\" + std::string(name);
}

std::string keyName(RegRoot root, std::string_view path)
{
    return join(rootName(root), path);
}

// Runs after answer has resolved the request, so a refused HKEY_CURRENT_USER key is named by the
// hive it stands for.
regwire::Answer refusal(const regwire::Request& request)
{
    std::string what = keyName(request.root, request.path);
    if (request.call == Call::ReadValue || request.call == Call::WriteValue || request.call == Call::DeleteValue)
        what += " value \"" + request.name + "\"";
    if (request.call == Call::CopyKey)
        what += " to " + keyName(request.toRoot, request.toPath);
    const std::string verb = writes(request.call) ? "change " : "read ";
    return {RegStatus::Failed, "refused: the session side of the machine may not " + verb + what};
}

// Only Failed gets a reason; NotFound and Ok explain themselves.
regwire::Answer done(RegStatus status)
{
    regwire::Answer answer;
    answer.status = status;
    if (status == RegStatus::Failed)
        answer.reason = "the registry could not do it (the registry service's log says why)";
    return answer;
}

} // namespace

// Both are kept by reference and must outlive the service.
RegistryService::RegistryService(Machine& machine, Registry& registry) : m_machine(machine), m_registry(registry) {}

std::string RegistryService::sessionHive()
{
    return currentUserHive(m_registry, loggedOnUser(m_machine));
}

DeviceAnswer RegistryService::handle(const DeviceRequest& request)
{
    DeviceAnswer device;
    regwire::Request call;
    if (!regwire::unpackRequest(request.code, request.input, call))
        return device;
    // The call has already run when its answer is measured: the size check replaces the reply and
    // undoes nothing.
    device.output = regwire::packAnswer(answer(request.side, std::move(call)));
    if (device.output.size() > request.outputSize)
        device.output = regwire::packAnswer({RegStatus::Failed, "the answer is larger than the caller takes"});
    // Even the short failure may not fit. The output is then emptied, so the caller never gets a
    // cut answer.
    device.success = device.output.size() <= request.outputSize;
    if (!device.success)
        device.output.clear();
    return device;
}

// The request is taken by value because resolving rewrites its roots and paths in place.
regwire::Answer RegistryService::answer(Side side, regwire::Request request)
{
    // Held for the whole call, so hive, rules and database work belong together. The mutex is not
    // recursive: nothing called from here may come back into answer.
    const std::lock_guard<std::mutex> oneAtATime(m_calls);
    try {
        const std::string hive = sessionHive();
        // Resolving comes before the check, so that allowed, refusal and run all speak of the same
        // key.
        resolveCurrentUser(hive, request.root, request.path);
        resolveCurrentUser(hive, request.toRoot, request.toPath);
        // The switch files matter to session writes alone. Reads and the privileged side skip them
        // and go on working while one of the files cannot be read.
        const RegistryRules rules(hive, side == Side::Session && writes(request.call) ? switchFileKeys(hive)
                                                                                      : std::vector<std::string>());
        if (!allowed(rules, side, request)) {
            regwire::Answer refused = refusal(request);
            log::info("registry service: " + refused.reason);
            return refused;
        }
        return run(rules, side, request);
    } catch (const std::exception& e) {
        log::error(std::string("registry service: ") + e.what());
        return done(RegStatus::Failed);
    }
}

// Gives paths relative to the hive. With hive PUPIL, [HKEY_CURRENT_USER\Software\Lab\Locked]
// resolves to PUPIL\Software\Lab\Locked and is returned as Software\Lab\Locked.
std::vector<std::string> RegistryService::switchFileKeys(const std::string& hive)
{
    std::vector<std::string> keys;
    const std::string folder = m_machine.programFolder();
    for (std::string_view name : {kLockRegFile, kUnlockRegFile}) {
        std::string text;
        std::vector<RegFileOperation> operations;
        RegFileError error;
        if (folder.empty())
            continue;
        const std::string file = folder + "\\" + std::string(name);
        if (const WinError e = m_machine.files().readFile(file, text); e != WinError::Success) {
            if (e == WinError::FileNotFound || e == WinError::PathNotFound)
                continue;
            // Unknown keys could be the guard's: no write of the session side until it can be read.
            throw Error("cannot read " + file + ": " + describe(e));
        }
        if (!parseRegFile(text, operations, error)) {
            log::warning("registry service: " + std::string(name) + ": " + error.describe());
            continue;
        }
        for (RegFileOperation& operation : operations) {
            resolveCurrentUser(hive, operation.root, operation.path);
            const std::size_t slash = operation.path.find('\\');
            // Hive names are compared without regard to case, and keys of other hives are left
            // out. Without a backslash, substr(0, npos) is the whole path, so an entry for the
            // hive itself matches too and yields an empty path.
            if (operation.root == RegRoot::Users &&
                cp1252::toUpper(operation.path.substr(0, slash)) == cp1252::toUpper(hive))
                keys.push_back(slash == std::string::npos ? std::string() : operation.path.substr(slash + 1));
        }
    }
    return keys;
}

bool RegistryService::allowed(const RegistryRules& rules, Side side, const regwire::Request& request) const
{
    const RegRoot root = request.root;
    const std::string& path = request.path;
    switch (request.call) {
    case Call::KeyExists:
    case Call::SubkeyNames:
    case Call::Values:
    case Call::WalkTree:
        return rules.mayReadKey(side, root, path);
    case Call::ReadValue:
        return rules.mayReadValue(side, root, path, request.name);
    case Call::CreateKey:
    case Call::WriteValue:
    case Call::DeleteValue:
        return rules.mayWriteKey(side, root, path);
    case Call::DeleteKey:
        return rules.mayWriteTree(side, root, path);
    // A copy carries along everything below its source, hidden values included, and run does not
    // filter it. Both trees must therefore pass whole.
    case Call::CopyKey:
        return rules.mayReadTree(side, root, path) && rules.mayWriteTree(side, request.toRoot, request.toPath);
    }
    return false;
}

// Expects that allowed has said yes; the checks here concern single entries of an answer.
regwire::Answer RegistryService::run(const RegistryRules& rules, Side side, const regwire::Request& request)
{
    const RegRoot root = request.root;
    const std::string& path = request.path;
    const auto readableValues = [&](std::string_view key, std::vector<NamedValue> values) {
        std::erase_if(values, [&](const NamedValue& v) { return !rules.mayReadValue(side, root, key, v.first); });
        return values;
    };
    regwire::Answer answer;
    switch (request.call) {
    case Call::KeyExists:
        return done(m_registry.keyExists(root, path) ? RegStatus::Ok : RegStatus::NotFound);
    case Call::CreateKey:
        return done(m_registry.createKey(root, path));
    case Call::DeleteKey:
        return done(m_registry.deleteKey(root, path));
    case Call::CopyKey:
        return done(m_registry.copyKey(root, path, request.toRoot, request.toPath));
    case Call::WriteValue:
        return done(m_registry.writeValue(root, path, request.name, request.value));
    case Call::DeleteValue:
        return done(m_registry.deleteValue(root, path, request.name));
    case Call::ReadValue: {
        RegValue value;
        answer = done(m_registry.readValue(root, path, request.name, value));
        if (answer.status == RegStatus::Ok)
            answer.values.emplace_back(request.name, std::move(value));
        return answer;
    }
    case Call::SubkeyNames: {
        std::vector<std::string> names;
        answer = done(m_registry.subkeyNames(root, path, names));
        // Filtered by full path, so that not even the name of a hidden key shows in its parent's
        // listing.
        std::erase_if(names, [&](const std::string& name) { return !rules.mayReadKey(side, root, join(path, name)); });
        answer.names = std::move(names);
        return answer;
    }
    case Call::Values: {
        std::vector<NamedValue> values;
        answer = done(m_registry.values(root, path, values));
        answer.values = readableValues(path, std::move(values));
        return answer;
    }
    case Call::WalkTree: {
        std::vector<regwire::TreeKey> tree;
        answer =
            done(m_registry.walkTree(root, path, [&](std::string_view relative, const std::vector<NamedValue>& values) {
                const std::string key = join(path, relative);
                // Each key is judged by itself: a hidden one is skipped and the walk goes on. The
                // rules see the full path, while the answer keeps the path relative to the start
                // of the walk.
                if (rules.mayReadKey(side, root, key))
                    tree.push_back({std::string(relative), readableValues(key, values)});
            }));
        answer.tree = std::move(tree);
        return answer;
    }
    }
    return done(RegStatus::Failed);
}

} // namespace vx
