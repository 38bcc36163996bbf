// Exempt process names by module name.
#include "outside/filelock/engine/ProcessSet.h"

#include "outside/filelock/engine/AccessPath.h"

#include <algorithm>
#include <array>

namespace vx::filelock {
namespace {

constexpr std::size_t kMaxName = 255;
constexpr std::size_t kPadding = 8;
using NameBuffer = std::array<char, kMaxName + kPadding>;

// The upper-cased module name of `process` in `buffer`, zeros behind it so that its hash can read
// whole words; empty when it does not fit.
std::string_view upperModuleName(std::string_view process, NameBuffer& buffer)
{
    process = moduleNameOf(process);
    if (process.size() > kMaxName)
        return {};
    for (std::size_t i = 0; i < process.size(); ++i)
        buffer[i] = upperByte(process[i]);
    std::fill_n(buffer.data() + process.size(), kPadding, '\0');
    return {buffer.data(), process.size()};
}

} // namespace

std::string_view moduleNameOf(std::string_view process)
{
    std::size_t start = process.size();
    while (start > 0 && process[start - 1] != '\\' && process[start - 1] != '/')
        --start;
    process.remove_prefix(start);
    std::size_t dot = process.size();
    while (dot > 0 && process[dot - 1] != '.')
        --dot;
    // A dot at the start ("." files) is part of the name, not an extension.
    return dot > 1 ? process.substr(0, dot - 1) : process;
}

ProcessSet::ProcessSet(std::vector<std::string> names) : m_names(std::move(names))
{
    NameBuffer buffer;
    for (const std::string& name : m_names) {
        std::string_view module = upperModuleName(name, buffer);
        if (!module.empty())
            m_index.add(0, module, 1);
    }
}

bool ProcessSet::contains(std::string_view process) const
{
    NameBuffer buffer;
    std::string_view module = upperModuleName(process, buffer);
    return !module.empty() &&
           m_index.find(0, module, PrefixHasher(module.data()).prefix(module.size())) != FlatIndex::kAbsent;
}

} // namespace vx::filelock
