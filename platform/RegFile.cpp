// REGEDIT4 reader and writer.
#include "platform/RegFile.h"

#include <cstdio>

namespace vx {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::size_t kHexLineWidth = 76;

struct LogicalLine {
    int number;
    std::string text;
};

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// Splits into lines (CR LF or LF) and joins those continued by a trailing backslash.
std::vector<LogicalLine> logicalLines(std::string_view text)
{
    std::vector<LogicalLine> lines;
    int number = 0;
    bool continuing = false;
    std::size_t start = 0;
    // Text that ends in a newline yields no extra empty line, and empty text yields no lines at
    // all.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view raw = text.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        std::string_view line = trimRight(raw);
        // Continuation lines lose their indent, so a hex list joins without gaps; this undoes the
        // two blanks that appendHex writes.
        if (continuing)
            line = trimLeft(line);
        // Trailing blanks and the CR are gone by now, so a backslash followed by blanks still
        // continues the line.
        bool continues = !line.empty() && line.back() == '\\';
        if (continues)
            line.remove_suffix(1);
        if (continuing)
            lines.back().text += line;
        else
            lines.push_back({number, std::string(line)});
        continuing = continues;
    }
    return lines;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A cursor over one logical line. m_pos moves forward past what was accepted and stays at or below
// the text's length, which substr needs. It borrows the text and the error, so both must outlive
// it.
class LineParser {
public:
    LineParser(std::string_view text, int line, RegFileError& error) : m_text(text), m_line(line), m_error(error) {}

    bool fail(const std::string& message)
    {
        m_error = {m_line, message};
        return false;
    }

    // A quoted text with \" and \\ escapes; the position ends after the closing quote.
    bool quoted(std::string& out)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != '"')
            return fail("expected '\"'");
        out.clear();
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            char c = m_text[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c == '\\') {
                // The two escapes turn "C:\\TEMP" into C:\TEMP, while a single backslash before
                // the T is a fault.
                if (++m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\\'))
                    return fail("unknown escape in quoted text");
                c = m_text[m_pos];
            }
            out += c;
        }
        return fail("missing closing '\"'");
    }

    // An @ gives the empty name, which stands for the key's default value; a quoted empty name
    // gives the same.
    bool valueName(std::string& name)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == '@') {
            ++m_pos;
            name.clear();
            return true;
        }
        return quoted(name);
    }

    bool expect(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return fail(std::string("expected '") + c + "'");
    }

    bool atEnd() const { return trimLeft(m_text.substr(m_pos)).empty(); }
    std::string_view rest() const { return m_text.substr(m_pos); }
    // Unlike expect, a mismatch records no fault, so parseValueData can try one form after
    // another.
    bool consume(std::string_view prefix)
    {
        if (m_text.substr(m_pos, prefix.size()) != prefix)
            return false;
        m_pos += prefix.size();
        return true;
    }

    bool hexBytes(std::string& out)
    {
        out.clear();
        std::string_view data = trimLeft(m_text.substr(m_pos));
        // The list takes the rest of the line, so atEnd holds afterwards. An empty list is valid
        // and gives empty data.
        m_pos = m_text.size();
        if (data.empty())
            return true;
        std::size_t start = 0;
        while (true) {
            std::size_t comma = data.find(',', start);
            std::string_view item =
                trimLeft(trimRight(data.substr(start, comma == std::string_view::npos ? comma : comma - start)));
            // An item must be exactly two digits, so a trailing comma fails on the empty item
            // after it. "ff" gives 15 * 16 + 15 = 255.
            if (item.size() != 2 || hexDigit(item[0]) < 0 || hexDigit(item[1]) < 0)
                return fail("bad hex byte '" + std::string(item) + "'");
            out += static_cast<char>(hexDigit(item[0]) * 16 + hexDigit(item[1]));
            if (comma == std::string_view::npos)
                return true;
            start = comma + 1;
        }
    }

    bool hexNumber(std::size_t maxDigits, std::uint32_t& value, char terminator)
    {
        std::size_t digits = 0;
        value = 0;
        // The callers allow 8 digits, which just fill 32 bits, so the value cannot overflow. A
        // ninth digit is left unread and fails at the next check. Fewer digits will do: "1a" gives
        // 26.
        while (m_pos < m_text.size() && hexDigit(m_text[m_pos]) >= 0 && digits < maxDigits) {
            value = value * 16 + static_cast<std::uint32_t>(hexDigit(m_text[m_pos++]));
            ++digits;
        }
        if (digits == 0)
            return fail("expected a hexadecimal number");
        return terminator == '\0' || expect(terminator);
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line;
    RegFileError& m_error;
};

// Removes a single NUL: the bytes 41,42,00 become "AB". Texts are held without their terminator,
// and appendValue puts it back when it writes hex.
std::string stripTerminator(std::string bytes)
{
    if (!bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return bytes;
}

bool parseValueData(LineParser& p, RegFileOperation& op)
{
    if (p.consume("-")) {
        op.kind = RegFileOperation::Kind::DeleteValue;
        return p.atEnd() || p.fail("unexpected text after '-'");
    }
    op.kind = RegFileOperation::Kind::SetValue;
    // Tested with rest and not consumed, because quoted itself expects the opening quote.
    if (p.rest().starts_with("\"")) {
        op.value.type = regtype::Sz;
        if (!p.quoted(op.value.data))
            return false;
    } else if (p.consume("dword:")) {
        std::uint32_t number = 0;
        if (!p.hexNumber(8, number, '\0'))
            return false;
        op.value = RegValue::dword(number);
    } else if (p.consume("hex:")) {
        op.value.type = regtype::Binary;
        if (!p.hexBytes(op.value.data))
            return false;
    } else if (p.consume("hex(")) {
        if (!p.hexNumber(8, op.value.type, ')') || !p.expect(':') || !p.hexBytes(op.value.data))
            return false;
        if (op.value.type == regtype::Sz || op.value.type == regtype::ExpandSz)
            op.value.data = stripTerminator(std::move(op.value.data));
    } else {
        return p.fail("unknown value data");
    }
    return p.atEnd() || p.fail("unexpected text after the value");
}

bool parseKeyLine(const LogicalLine& line, RegFileOperation& op, RegFileError& error)
{
    std::string_view inner(line.text);
    inner = trimLeft(inner);
    if (inner.size() < 2 || inner.back() != ']')
        return error = {line.number, "key line without ']'"}, false;
    inner = inner.substr(1, inner.size() - 2);
    op.kind = RegFileOperation::Kind::CreateKey;
    // A leading minus asks for deletion: [-HKCU\Software\X] gives DeleteKey for Software\X below
    // the current user.
    if (!inner.empty() && inner.front() == '-') {
        op.kind = RegFileOperation::Kind::DeleteKey;
        inner.remove_prefix(1);
    }
    if (!parseKeyName(inner, op.root, op.path))
        return error = {line.number, "unknown root key in '" + std::string(inner) + "'"}, false;
    // Exceeding the limits is a fault for a key to create; a delete is left to the registry when
    // the file is applied.
    if (std::string fault = keyPathFault(op.path); !fault.empty() && op.kind == RegFileOperation::Kind::CreateKey)
        return error = {line.number, fault}, false;
    op.line = line.number;
    return true;
}

// The inverse of LineParser::quoted: just the quote and the backslash are escaped.
void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

bool printableText(const std::string& text)
{
    // The length 3 is given because the literal starts with a NUL and would otherwise count as
    // empty. Texts with these characters do not fit on one quoted line, so appendValue writes them
    // as hex.
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos;
}

// `lineStart` is where the current output line begins in `out`, so the name and the prefix count
// towards its width. After "A"=hex: with its 8 characters, 23 bytes follow before the break (8 +
// 23 * 3 = 77); a continued line starts with 2 blanks and takes 25 (2 + 25 * 3 = 77).
void appendHex(std::string& out, std::size_t lineStart, std::string_view prefix, std::string_view bytes)
{
    out += prefix;
    char buffer[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte above 7f would be sign-extended where char is signed, and would
        // print as more than two digits.
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buffer;
        if (i + 1 == bytes.size())
            break;
        out += ',';
        // The break comes after a comma, so joining the lines again gives an unbroken list.
        if (out.size() - lineStart >= kHexLineWidth) {
            out += "\\\r\n  ";
            lineStart = out.size() - 2;
        }
    }
}

// The first form that can hold the value wins. A DWORD-typed value that is not 4 bytes long falls
// through to the hex form with its type, which keeps its bytes.
void appendValue(std::string& out, const std::string& name, const RegValue& value)
{
    std::size_t lineStart = out.size();
    if (name.empty())
        out += '@';
    else
        appendQuoted(out, name);
    out += '=';
    if (value.type == regtype::Sz && printableText(value.data)) {
        appendQuoted(out, value.data);
    } else if (auto number = value.asDword()) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", *number);
        out += buffer;
    } else if (value.type == regtype::Binary) {
        appendHex(out, lineStart, "hex:", value.data);
    } else {
        std::string bytes = value.data;
        if (value.type == regtype::Sz || value.type == regtype::ExpandSz)
            bytes += '\0';
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        appendHex(out, lineStart, prefix, bytes);
    }
    out += "\r\n";
}

} // namespace

// `operations` is replaced at the very end, so a fault leaves the caller's list as it was. The
// order of the file is kept, since a value's operation relies on the key line before it.
bool parseRegFile(std::string_view text, std::vector<RegFileOperation>& operations, RegFileError& error)
{
    std::vector<RegFileOperation> result;
    std::vector<LogicalLine> lines = logicalLines(text);
    bool sawHeader = false;
    bool inKey = false;
    RegFileOperation current;
    for (const LogicalLine& line : lines) {
        std::string_view content = trimLeft(line.text);
        if (content.empty() || content.front() == ';')
            continue;
        if (!sawHeader) {
            if (content != kHeader)
                return error = {line.number, "the file does not start with REGEDIT4"}, false;
            sawHeader = true;
            continue;
        }
        if (content.front() == '[') {
            if (!parseKeyLine(line, current, error))
                return false;
            // A value after a [-key] line is a fault, as there is no key left to hold it.
            inKey = current.kind == RegFileOperation::Kind::CreateKey;
            result.push_back(current);
            continue;
        }
        if (!inKey)
            return error = {line.number, "value outside a key"}, false;
        RegFileOperation op{RegFileOperation::Kind::SetValue, current.root, current.path, {}, {}, line.number};
        LineParser p(content, line.number, error);
        if (!p.valueName(op.name) || !p.expect('=') || !parseValueData(p, op))
            return false;
        if (std::string fault = valueNameFault(op.name); !fault.empty())
            return error = {line.number, fault}, false;
        result.push_back(std::move(op));
    }
    if (!sawHeader)
        return error = {1, "the file does not start with REGEDIT4"}, false;
    operations = std::move(result);
    return true;
}

// The registry calls join the transaction opened here and so take effect together. When the commit
// itself fails, the result is Failed and `refused` is not filled in.
RegStatus applyRegFile(Registry& registry, const std::vector<RegFileOperation>& operations, RegFileError* refused)
{
    return registry.transaction([&] {
        for (const RegFileOperation& op : operations) {
            RegStatus status = RegStatus::Ok;
            switch (op.kind) {
            case RegFileOperation::Kind::CreateKey:
                status = registry.createKey(op.root, op.path);
                break;
            case RegFileOperation::Kind::DeleteKey:
                status = registry.deleteKey(op.root, op.path);
                break;
            case RegFileOperation::Kind::SetValue:
                // writeValue does not create keys, so it counts on the CreateKey operation that
                // came earlier.
                status = registry.writeValue(op.root, op.path, op.name, op.value);
                break;
            case RegFileOperation::Kind::DeleteValue:
                status = registry.deleteValue(op.root, op.path, op.name);
                break;
            }
            // Deleting what is not there is no fault in a .reg file.
            if (status == RegStatus::NotFound &&
                (op.kind == RegFileOperation::Kind::DeleteKey || op.kind == RegFileOperation::Kind::DeleteValue))
                status = RegStatus::Ok;
            if (status != RegStatus::Ok) {
                if (refused)
                    *refused = {op.line, "the registry refused this line"};
                return RegStatus::Failed;
            }
        }
        return RegStatus::Ok;
    });
}

RegStatus exportRegFile(Registry& registry, const std::optional<RegExportKey>& key, std::string& text)
{
    std::string out = std::string(kHeader) + "\r\n\r\n";
    auto exportTree = [&](RegRoot root, const std::string& path) {
        const std::string shown = rootName(root) + (path.empty() ? "" : "\\" + path);
        return registry.walkTree(root, path, [&](std::string_view relative, const std::vector<NamedValue>& values) {
            out += '[';
            out += shown;
            // walkTree gives an empty relative path for the starting key itself, whose header then
            // gets no further backslash.
            if (!relative.empty()) {
                out += '\\';
                out += relative;
            }
            out += "]\r\n";
            for (const auto& [name, value] : values)
                appendValue(out, name, value);
            out += "\r\n";
        });
    };
    RegStatus status = RegStatus::Ok;
    if (key) {
        status = exportTree(key->root, key->path);
    } else {
        // The current user's keys lie below HKEY_USERS, so they need no pass of their own.
        for (RegRoot root : {RegRoot::LocalMachine, RegRoot::Users})
            if (status == RegStatus::Ok)
                status = exportTree(root, "");
    }
    // On failure `text` keeps its old contents.
    if (status == RegStatus::Ok)
        text = std::move(out);
    return status;
}

} // namespace vx
