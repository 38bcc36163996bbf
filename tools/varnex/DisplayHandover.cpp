#include "tools/varnex/DisplayHandover.h"

#include <cctype>
#include <charconv>

namespace vx::cli {
namespace {

bool allDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The line from `text` up to its newline, which is taken off with it; false without one.
bool takeLine(std::string_view& text, std::string_view& line)
{
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
}

} // namespace

bool validDisplayName(std::string_view display)
{
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos || display.size() > 255)
        return false;
    for (char c : display.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    std::string_view number = display.substr(colon + 1);
    if (const std::size_t dot = number.find('.'); dot != std::string_view::npos) {
        if (!allDigits(number.substr(dot + 1)))
            return false;
        number = number.substr(0, dot);
    }
    return allDigits(number);
}

std::string handoverText(const DisplayHandover& handover)
{
    return "DISPLAY " + handover.display + "\nAUTHORITY " + std::to_string(handover.authority.size()) + "\n" +
           handover.authority;
}

bool parseHandover(std::string_view text, DisplayHandover& handover, std::string& fault)
{
    std::string_view line;
    if (!takeLine(text, line) || !line.starts_with("DISPLAY ") || !validDisplayName(line.substr(8))) {
        fault = "no display named";
        return false;
    }
    const std::string display(line.substr(8));
    std::size_t size = 0;
    if (!takeLine(text, line) || !line.starts_with("AUTHORITY ") || !allDigits(line.substr(10)) ||
        std::from_chars(line.data() + 10, line.data() + line.size(), size).ec != std::errc()) {
        fault = "no authority size";
        return false;
    }
    if (size > kMaxDisplayAuthority) {
        fault = "an authority of " + std::to_string(size) + " bytes is too large";
        return false;
    }
    if (text.size() != size) {
        fault = "the authority has " + std::to_string(text.size()) + " bytes, not " + std::to_string(size);
        return false;
    }
    handover = {display, std::string(text)};
    return true;
}

} // namespace vx::cli
