#include "platform/Wildcard.h"

#include "platform/Cp1252.h"

namespace vx {
namespace {

// Glob match with one backtracking point for the last '*', linear for the patterns we see.
bool globMatch(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || cp1252::toUpper(pattern[p]) == cp1252::toUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool matchesDosPattern(std::string_view pattern, std::string_view name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    if (!pattern.empty() && pattern.back() == '.') {
        if (name.find('.') != std::string_view::npos)
            return false;
        pattern.remove_suffix(1);
    }
    return globMatch(pattern, name);
}

} // namespace vx
