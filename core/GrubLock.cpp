#include "core/GrubLock.h"

#include "platform/WholeFile.h"

#include <algorithm>
#include <sstream>

namespace vx {
namespace {

std::string trimmed(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The words of a line, with GRUB's quotes taken off ('a b' and "a b" are one word).
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result;
    std::string word;
    char quote = 0;
    bool inWord = false;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                result.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        result.push_back(word);
    return result;
}

// "set superusers=..." gives the names split at blanks, commas and semicolons as GRUB does.
std::vector<std::string> superusersOf(const std::string& value)
{
    std::vector<std::string> names;
    std::string name;
    for (char c : value + " ") {
        if (c == ' ' || c == ',' || c == ';' || c == '|' || c == '\t') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

} // namespace

bool GrubLockState::inPlace() const
{
    return readable && !superusers.empty() && passwordForEachSuperuser && normalEntryUnrestricted &&
           otherUnrestricted.empty();
}

std::string GrubLockState::describe() const
{
    if (!readable)
        return "not in place: the GRUB configuration cannot be read";
    if (inPlace())
        return "in place (GRUB superuser " + superusers.front() + ", only the normal entry starts without password)";
    std::vector<std::string> missing;
    if (superusers.empty())
        missing.push_back("no GRUB superuser (set superusers=)");
    else if (!passwordForEachSuperuser)
        missing.push_back("a superuser without password_pbkdf2");
    if (entries == 0)
        missing.push_back("no menu entry");
    else if (!normalEntryUnrestricted)
        missing.push_back("the normal entry lacks --unrestricted, so the PC does not start without the password");
    for (const std::string& title : otherUnrestricted)
        missing.push_back("'" + title + "' starts without password (--unrestricted)");
    std::string text = "not in place: ";
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i ? "; " : "") + missing[i];
    return text;
}

GrubLockState parseGrubLock(const std::string& text)
{
    GrubLockState state;
    state.readable = true;
    std::vector<std::string> withPassword;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> w = words(trimmed(line));
        if (w.empty() || w.front().starts_with("#"))
            continue;
        if (w.front() == "set" && w.size() >= 2 && w[1].starts_with("superusers="))
            state.superusers = superusersOf(w[1].substr(std::string("superusers=").size()));
        else if ((w.front() == "password_pbkdf2" || w.front() == "password") && w.size() >= 3)
            withPassword.push_back(w[1]);
        else if (w.front() == "menuentry") {
            const bool unrestricted = std::find(w.begin(), w.end(), "--unrestricted") != w.end();
            const std::string title = w.size() >= 2 ? w[1] : std::string();
            if (state.entries == 0)
                state.normalEntryUnrestricted = unrestricted;
            else if (unrestricted)
                state.otherUnrestricted.push_back(title);
            ++state.entries;
        }
    }
    state.passwordForEachSuperuser =
        !state.superusers.empty() && std::all_of(state.superusers.begin(), state.superusers.end(), [&](const auto& u) {
            return std::find(withPassword.begin(), withPassword.end(), u) != withPassword.end();
        });
    return state;
}

GrubLockState readGrubLock(const std::filesystem::path& config)
{
    const std::optional<std::string> text = readWholeFile(config);
    if (!text)
        return {};
    return parseGrubLock(*text);
}

} // namespace vx
