// The registry service's device, \\.\REGISTRY (run/REGISTRY.sock): one Registry call a device call.
// The control code names the call; the input holds its arguments, the output its answer. Numbers
// are 32-bit little-endian, texts and value bytes a length and then the bytes.
#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::regwire {

inline constexpr std::string_view kDevice = "REGISTRY";

enum class Call : std::uint32_t {
    KeyExists = 1,
    CreateKey,
    DeleteKey,
    CopyKey,
    SubkeyNames,
    Values,
    WalkTree,
    ReadValue,
    WriteValue,
    DeleteValue,
};
// Ends the service; from the privileged side only.
inline constexpr std::uint32_t kShutdown = 0x100;

// Every call's arguments; a call uses those it needs and the rest travel empty.
struct Request {
    Call call = Call::KeyExists;
    RegRoot root = RegRoot::LocalMachine;
    std::string path = {};
    std::string name = {};                  // of a value
    RegValue value = {};                    // WriteValue
    RegRoot toRoot = RegRoot::LocalMachine; // CopyKey's target
    std::string toPath = {};
};

struct TreeKey {
    std::string path; // below the key the walk started at
    std::vector<NamedValue> values;
};

struct Answer {
    RegStatus status = RegStatus::Failed;
    std::string reason = {};             // Failed: what kept the call from being done
    std::vector<std::string> names = {}; // SubkeyNames
    std::vector<NamedValue> values = {}; // Values; ReadValue: the one value
    std::vector<TreeKey> tree = {};      // WalkTree, in the order it was visited
};

std::string packRequest(const Request& request); // the input; the code is the call
bool unpackRequest(std::uint32_t code, std::string_view input, Request& request);

std::string packAnswer(const Answer& answer);
bool unpackAnswer(std::string_view output, Answer& answer);

} // namespace vx::regwire
