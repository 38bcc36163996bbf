/*
 * Turns registry calls and their answers into flat byte strings and back. The pack functions
 * append the fields in a fixed order and the unpack functions take them off in that same order
 * through Reader, so a field added or moved on one side must change on the other too. Nothing in
 * the bytes names a field. Unpacking stops with false at the first length, count or enum number
 * that does not fit, and what it has filled by then stays in the output.
 */
#include "platform/RegistryWire.h"

#include "platform/LittleEndian.h"

namespace vx::regwire {
namespace {

// The highest code unpackRequest accepts. A call added to the enum after DeleteValue must take its
// place here, or its requests are refused; kShutdown lies above it and never unpacks as a request.
constexpr std::uint32_t kLastCall = static_cast<std::uint32_t>(Call::DeleteValue);

void putText(std::string& out, std::string_view text)
{
    le::append32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

void putValues(std::string& out, const std::vector<NamedValue>& values)
{
    le::append32(out, static_cast<std::uint32_t>(values.size()));
    for (const auto& [name, value] : values) {
        putText(out, name);
        le::append32(out, value.type);
        putText(out, value.data);
    }
}

// Takes the fields off the front of the bytes; every take fails once the bytes run short.
class Reader {
public:
    // Keeps a view only, so the bytes must outlive the reader; text() copies out what it takes.
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    bool number(std::uint32_t& value)
    {
        if (m_bytes.size() < 4)
            return false;
        value = le::read32(m_bytes, 0);
        m_bytes.remove_prefix(4);
        return true;
    }
    bool text(std::string& text)
    {
        std::uint32_t size = 0;
        // The length is already off the front here, so the size compared is what follows it. With
        // 6 bytes left and a length of 10, substr would cut the text short and remove_prefix would
        // run past the end.
        if (!number(size) || m_bytes.size() < size)
            return false;
        text.assign(m_bytes.substr(0, size));
        m_bytes.remove_prefix(size);
        return true;
    }
    bool root(RegRoot& root)
    {
        std::uint32_t value = 0;
        if (!number(value) || value > static_cast<std::uint32_t>(RegRoot::CurrentUser))
            return false;
        root = static_cast<RegRoot>(value);
        return true;
    }
    // A count of entries, each at least `entryBytes` long: more than the bytes can hold is a lie.
    bool count(std::uint32_t& count, std::size_t entryBytes)
    {
        // The callers resize to this count before reading an entry, so the bound keeps the
        // allocation in proportion to the input: 30 bytes left at 12 an entry admit 2. Dividing
        // avoids a product that could overflow.
        return number(count) && count <= m_bytes.size() / entryBytes;
    }
    bool values(std::vector<NamedValue>& values)
    {
        std::uint32_t count = 0;
        // An entry with empty name and data still takes 12 bytes: name length, type and data
        // length.
        if (!this->count(count, 12))
            return false;
        values.resize(count);
        for (auto& [name, value] : values)
            if (!text(name) || !number(value.type) || !text(value.data))
                return false;
        return true;
    }
    bool done() const { return m_bytes.empty(); }

private:
    std::string_view m_bytes;
};

} // namespace

std::string packRequest(const Request& request)
{
    std::string out;
    le::append32(out, static_cast<std::uint32_t>(request.root));
    putText(out, request.path);
    putText(out, request.name);
    le::append32(out, request.value.type);
    putText(out, request.value.data);
    le::append32(out, static_cast<std::uint32_t>(request.toRoot));
    putText(out, request.toPath);
    return out;
}

bool unpackRequest(std::uint32_t code, std::string_view input, Request& request)
{
    if (code == 0 || code > kLastCall)
        return false;
    request.call = static_cast<Call>(code);
    Reader in(input);
    // Both roots must be in range even for calls that use one, and bytes left over after the last
    // field refuse the request.
    return in.root(request.root) && in.text(request.path) && in.text(request.name) && in.number(request.value.type) &&
           in.text(request.value.data) && in.root(request.toRoot) && in.text(request.toPath) && in.done();
}

std::string packAnswer(const Answer& answer)
{
    std::string out;
    le::append32(out, static_cast<std::uint32_t>(answer.status));
    putText(out, answer.reason);
    le::append32(out, static_cast<std::uint32_t>(answer.names.size()));
    for (const std::string& name : answer.names)
        putText(out, name);
    putValues(out, answer.values);
    le::append32(out, static_cast<std::uint32_t>(answer.tree.size()));
    for (const TreeKey& key : answer.tree) {
        putText(out, key.path);
        putValues(out, key.values);
    }
    return out;
}

bool unpackAnswer(std::string_view output, Answer& answer)
{
    // Drops what an earlier use left. The status can already read Ok when a later field fails, so
    // only the return value tells whether the answer holds.
    answer = {};
    Reader in(output);
    std::uint32_t status = 0;
    if (!in.number(status) || status > static_cast<std::uint32_t>(RegStatus::Failed) || !in.text(answer.reason))
        return false;
    answer.status = static_cast<RegStatus>(status);
    std::uint32_t count = 0;
    if (!in.count(count, 4))
        return false;
    answer.names.resize(count);
    for (std::string& name : answer.names)
        if (!in.text(name))
            return false;
    // 8 bytes are the least a tree key takes: the length of its path and the count of its values.
    if (!in.values(answer.values) || !in.count(count, 8))
        return false;
    answer.tree.resize(count);
    for (TreeKey& key : answer.tree)
        if (!in.text(key.path) || !in.values(key.values))
            return false;
    return in.done();
}

} // namespace vx::regwire
