// The plain record line of VXPWD.DB and the file's line structure.
#include "core/UserRecord.h"

#include "core/IntegerText.h"
#include "platform/Error.h"

#include <array>

namespace vx {
namespace {

constexpr char kSeparator = '\x07';
constexpr std::string_view kTableSeparator = " \x07 ";

// Walks a plain line field by field.
class FieldReader {
public:
    explicit FieldReader(std::string_view line) : m_rest(line) {}

    std::string_view next() {
        if (auto end = m_rest.find(kSeparator); end != std::string_view::npos) {
            m_field = m_rest.substr(0, end);
            m_rest.remove_prefix(end + 1);
        }
        return m_field;
    }

private:
    std::string_view m_rest;
    std::string_view m_field;
};

std::string cut(std::string_view text, std::size_t chars) {
    return std::string(text.substr(0, chars));
}

} // namespace

TUserRecord fittedRecord(TUserRecord record) {
    record.Name.resize(std::min(record.Name.size(), kNameChars));
    record.Password.resize(std::min(record.Password.size(), kPasswordChars));
    record.Reserved1.resize(std::min(record.Reserved1.size(), kReservedChars));
    record.Reserved2.resize(std::min(record.Reserved2.size(), kReservedChars));
    return record;
}

bool isStorableText(std::string_view text) {
    return text.find_first_of("\x07\r\n") == std::string_view::npos;
}

void requireStorable(const TUserRecord& record) {
    const std::array<std::pair<const char*, const std::string*>, 4> texts = {{
        {"Name", &record.Name},
        {"Password", &record.Password},
        {"Reserved1", &record.Reserved1},
        {"Reserved2", &record.Reserved2},
    }};
    for (const auto& [field, text] : texts)
        if (!isStorableText(*text))
            throw Error(std::string("The user record's ") + field + " must not contain BEL, CR or LF");
}

std::string userRecordLine(const TUserRecord& record) {
    std::string line;
    for (const std::string& field :
         {std::to_string(record.Id), record.Name, record.Password, std::to_string(record.SecureAtLogon),
          record.Reserved1, record.Reserved2, std::to_string(record.Reserved3), std::to_string(record.Reserved4)}) {
        line += field;
        line += kSeparator;
    }
    return line;
}

std::string userTableLine(const TUserRecord& record) {
    std::string line;
    for (const std::string& field :
         {std::to_string(record.Id), record.Name, std::string(), std::to_string(record.SecureAtLogon), record.Reserved1,
          record.Reserved2, std::to_string(record.Reserved3), std::to_string(record.Reserved4)}) {
        line += field;
        line += kTableSeparator;
    }
    return line;
}

TUserRecord parseUserRecordLine(std::string_view line, std::string* failedField) {
    FieldReader fields(line);
    const char* current = "";
    auto number = [&](const char* field, std::int64_t min, std::int64_t max) {
        current = field;
        return parseInteger(fields.next(), min, max);
    };
    try {
        TUserRecord record;
        // Id is written unsigned; reading it in the unsigned range too keeps every Id readable.
        record.Id = static_cast<std::uint32_t>(number("Id", INT32_MIN, UINT32_MAX));
        record.Name = cut(fields.next(), kNameChars);
        record.Password = cut(fields.next(), kPasswordChars);
        record.SecureAtLogon = static_cast<std::uint8_t>(number("SecureAtLogon", INT32_MIN, INT32_MAX));
        record.Reserved1 = cut(fields.next(), kReservedChars);
        record.Reserved2 = cut(fields.next(), kReservedChars);
        record.Reserved3 = static_cast<std::int32_t>(number("Reserved3", INT32_MIN, INT32_MAX));
        record.Reserved4 = static_cast<std::int32_t>(number("Reserved4", INT32_MIN, INT32_MAX));
        return record;
    } catch (const Error&) {
        if (failedField)
            *failedField = current;
        throw;
    }
}

std::vector<std::string> splitFileLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.emplace_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return lines;
}

std::string joinFileLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += line.size() + 2;
    std::string bytes;
    bytes.reserve(size);
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace vx
