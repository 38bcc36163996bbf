// Conversion between the system's Windows-1252 strings and Qt's strings, at the GUI's edge.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace vx {

QString fromCp1252(std::string_view text);
// Characters without a Windows-1252 byte become '?'.
std::string toCp1252(const QString& text);
// Whether every character of `text` has a Windows-1252 byte.
bool fitsCp1252(const QString& text);

} // namespace vx
