// The plain record line of VXPWD.DB and the file's line structure.
#include "core/UserRecord.h"

#include "core/IntegerText.h"
#include "platform/Error.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vx {
namespace {

constexpr char kSeparator = '\x07';
constexpr std::string_view kTableSeparator = " \x07 ";

// Walks a plain line field by field.
class FieldReader {
public:
    explicit FieldReader(std::string_view line) : m_rest(line) {}

    // Fields are short: a plain scan is cheaper than a library search.
    std::string_view next()
    {
        for (std::size_t end = 0; end < m_rest.size(); ++end) {
            if (m_rest[end] == kSeparator) {
                m_field = m_rest.substr(0, end);
                m_rest.remove_prefix(end + 1);
                break;
            }
        }
        return m_field;
    }

private:
    std::string_view m_rest;
    std::string_view m_field;
};

// Sized in place and copied: cheaper than the general assign for short fields, and free of
// any allocation when the string already has the room (a record read over again).
void cut(std::string& field, std::string_view text, std::size_t chars)
{
    text = text.substr(0, chars);
    field.resize(text.size());
    if (!text.empty())
        std::memcpy(field.data(), text.data(), text.size());
}

} // namespace

TUserRecord fittedRecord(TUserRecord record)
{
    record.Name.resize(std::min(record.Name.size(), kNameChars));
    record.Password.resize(std::min(record.Password.size(), kPasswordChars));
    record.Reserved1.resize(std::min(record.Reserved1.size(), kReservedChars));
    record.Reserved2.resize(std::min(record.Reserved2.size(), kReservedChars));
    return record;
}

bool isStorableText(std::string_view text)
{
    return text.find_first_of("\x07\r\n") == std::string_view::npos;
}

void requireStorable(const TUserRecord& record)
{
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

std::string userRecordLine(const TUserRecord& record)
{
    std::string line;
    for (const std::string& field :
         {std::to_string(record.Id), record.Name, record.Password, std::to_string(record.SecureAtLogon),
          record.Reserved1, record.Reserved2, std::to_string(record.Reserved3), std::to_string(record.Reserved4)}) {
        line += field;
        line += kSeparator;
    }
    return line;
}

std::string userTableLine(const TUserRecord& record)
{
    std::string line;
    for (const std::string& field :
         {std::to_string(record.Id), record.Name, std::string(), std::to_string(record.SecureAtLogon), record.Reserved1,
          record.Reserved2, std::to_string(record.Reserved3), std::to_string(record.Reserved4)}) {
        line += field;
        line += kTableSeparator;
    }
    return line;
}

void readUserRecordLine(std::string_view line, TUserRecord& record, std::string* failedField)
{
    FieldReader fields(line);
    const char* current = "";
    auto number = [&](const char* field, std::int64_t min, std::int64_t max) {
        current = field;
        return parseInteger(fields.next(), min, max);
    };
    try {
        // Id is written unsigned; reading it in the unsigned range too keeps every Id readable.
        record.Id = static_cast<std::uint32_t>(number("Id", INT32_MIN, UINT32_MAX));
        cut(record.Name, fields.next(), kNameChars);
        cut(record.Password, fields.next(), kPasswordChars);
        record.SecureAtLogon = static_cast<std::uint8_t>(number("SecureAtLogon", INT32_MIN, INT32_MAX));
        cut(record.Reserved1, fields.next(), kReservedChars);
        cut(record.Reserved2, fields.next(), kReservedChars);
        record.Reserved3 = static_cast<std::int32_t>(number("Reserved3", INT32_MIN, INT32_MAX));
        record.Reserved4 = static_cast<std::int32_t>(number("Reserved4", INT32_MIN, INT32_MAX));
    } catch (const Error&) {
        if (failedField)
            *failedField = current;
        throw;
    }
}

TUserRecord parseUserRecordLine(std::string_view line, std::string* failedField)
{
    TUserRecord record;
    readUserRecordLine(line, record, failedField);
    return record;
}

// Line ends are found with memchr, which is fast on long stretches; both kinds are searched for,
// and a search is repeated only once its find has been passed.
std::vector<std::string_view> splitFileLines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    const char* const end = bytes.data() + bytes.size();
    auto next = [end](const char* from, char c) {
        const void* found = from < end ? std::memchr(from, c, static_cast<std::size_t>(end - from)) : nullptr;
        return found ? static_cast<const char*>(found) : end;
    };
    const char* start = bytes.data();
    const char* cr = next(start, '\r');
    const char* lf = next(start, '\n');
    while (start < end) {
        const char* stop = std::min(cr, lf);
        lines.emplace_back(start, static_cast<std::size_t>(stop - start));
        if (stop == end)
            break;
        start = stop + (stop == cr && stop + 1 == lf ? 2 : 1);
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
    }
    return lines;
}

std::string joinFileLines(const std::vector<std::string>& lines)
{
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
