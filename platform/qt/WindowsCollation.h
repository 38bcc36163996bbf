// The Windows string comparison (lstrcmpA) for the machine: the order of the user's language,
// case-sensitive, over Windows-1252 strings. One comparison for every list that Windows would
// sort that way.
#pragma once

#include <QCollator>

#include <cstdint>
#include <string>

namespace vx {

class WindowsCollation {
public:
    // `language` is a Windows language identifier (1031, 1033, ...).
    explicit WindowsCollation(std::uint16_t language);

    // lstrcmpA: negative, 0 or positive. Strings that collate equal fall back to their bytes, so
    // that only equal strings compare equal.
    int compare(const std::string& a, const std::string& b) const;
    bool less(const std::string& a, const std::string& b) const { return compare(a, b) < 0; }

private:
    QCollator m_collator;
};

} // namespace vx
