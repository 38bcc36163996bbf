// Length-prefixed fields.
#include "lab/LabFields.h"

#include <charconv>

namespace vx::lab {

void appendField(std::string& out, std::string_view text)
{
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

std::optional<std::string> takeField(std::string_view& in)
{
    std::size_t size = 0;
    const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), size);
    if (error != std::errc() || end == in.data() + in.size() || *end != ':')
        return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(end - in.data()) + 1;
    if (in.size() - start < size)
        return std::nullopt;
    std::string text(in.substr(start, size));
    in.remove_prefix(start + size);
    return text;
}

} // namespace vx::lab
