// TUserRecord, one account of the user database, and its plain line in VXPWD.DB: the eight
// fields in order, each followed by BEL (0x07). Texts are written as they are, so a text that
// holds BEL, CR or LF cannot be stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

inline constexpr std::size_t kNameChars = 20;
inline constexpr std::size_t kPasswordChars = 20;
inline constexpr std::size_t kReservedChars = 250;

// The built-in administrator, the one account every database has.
inline constexpr std::string_view kAdministratorName = "VXAdmin";

struct TUserRecord {
    std::uint32_t Id = 0;
    std::string Name;     // at most kNameChars, compared without regard to case
    std::string Password; // at most kPasswordChars, compared byte for byte
    std::uint8_t SecureAtLogon = 0;
    std::string Reserved1; // at most kReservedChars
    std::string Reserved2;
    std::int32_t Reserved3 = 0;
    std::int32_t Reserved4 = 0;

    bool operator==(const TUserRecord&) const = default;
};

// The record with each text cut to its field's length, as the table holds it.
TUserRecord fittedRecord(TUserRecord record);

// True when the text has no BEL, CR or LF.
bool isStorableText(std::string_view text);

// Throws vx::Error naming the first text field that holds BEL, CR or LF.
void requireStorable(const TUserRecord& record);

// The plain line of the record (without a line end).
std::string userRecordLine(const TUserRecord& record);

// The record for a listing: the fields of the plain line with the password left out, each
// followed by " BEL ".
std::string userTableLine(const TUserRecord& record);

// Reads a plain line. A field is the text up to the next BEL; a field for which no BEL is left
// takes the text of the field before it. Throws vx::Error "'TEXT' is not a valid integer value"
// for a number field that is not a number; `failedField` then names the field.
TUserRecord parseUserRecordLine(std::string_view line, std::string* failedField = nullptr);
// The same into an existing record (its fields are unspecified when it throws).
void readUserRecordLine(std::string_view line, TUserRecord& record, std::string* failedField = nullptr);

// The lines of a file, split at CR LF, a lone CR and a lone LF; a line end at the end of the file
// does not start another line. The lines point into `bytes`.
std::vector<std::string_view> splitFileLines(std::string_view bytes);

// The lines, each followed by CR LF.
std::string joinFileLines(const std::vector<std::string>& lines);

} // namespace vx
