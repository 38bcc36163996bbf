// Operation names and the formats of the FILELOCK codes of our own. Every number is a
// little-endian DWORD, every text ends with a NUL.
#include "core/FileLockControl.h"

#include "core/ByteCursor.h"
#include "platform/Cp1252.h"

#include <array>

namespace vx::filelock {
namespace {

// Gives names to operations, verdicts and reasons, and packs and reads the decide request, the
// decide answer and the driver status. The bytes carry no field tags, so a reader must take the
// fields in exactly the order its packer wrote them. Readers fill a local object through
// FieldReader, which remembers the first fault and from then on yields zeros and empty texts. That
// lets them read straight through and ask finish once; the caller's object is assigned only after
// it agrees.
constexpr std::array<std::string_view, kOperationCount> kOperationNames = {"DelFi", "MkFi", "OpFi",  "RenFi", "WrFi",
                                                                           "RdFi",  "ChAt", "ConFo", "OptFo", "DelFo",
                                                                           "MkFo",  "OpFo", "Exec",  "List"};

// Stands for "no line" in a decide answer: a negative line number is sent as this value and read
// back as -1.
constexpr std::uint32_t kNoLine = 0xFFFFFFFF;

// Reads the fields of a packed message in order; the first fault sticks.
class FieldReader {
public:
    // The reader keeps a view of the bytes and a reference to the fault, so both must outlive it.
    FieldReader(std::string_view bytes, ParseError& fault) : m_bytes(bytes), m_cursor(bytes), m_fault(fault) {}

    // The bound is inclusive: dword(1) takes 0 and 1 and rejects 2. The offset is noted before the
    // read, so a fault points at the start of the number and not behind it.
    std::uint32_t dword(std::uint32_t highest = 0xFFFFFFFF)
    {
        std::uint32_t value = 0;
        std::size_t at = m_cursor.offset();
        if (m_ok && !m_cursor.read32(value))
            failAt(at, "a truncated number");
        else if (m_ok && value > highest)
            failAt(at, "a number out of range");
        return m_ok ? value : 0;
    }

    std::string text()
    {
        std::size_t at = m_cursor.offset();
        // After an earlier fault the search is skipped and end stays npos, which leads to the
        // failure branch below; failAt then keeps the first fault.
        std::size_t end = m_ok ? m_bytes.find('\0', at) : std::string_view::npos;
        std::string_view value;
        // The text and its NUL are consumed through the cursor, so that the next number is read
        // from the byte after the NUL.
        if (end == std::string_view::npos || !m_cursor.bytes(end - at, value) || !m_cursor.skip(1)) {
            failAt(at, "a text without its NUL");
            return {};
        }
        return std::string(value);
    }

    bool finish()
    {
        // Leftover bytes are a fault even when they are zero, so the caller must pass the exact
        // length of the message and not a padded buffer.
        if (m_ok && m_cursor.remaining() != 0)
            failAt(m_cursor.offset(), "data after the end");
        return m_ok;
    }

private:
    std::string_view m_bytes;
    ByteCursor m_cursor;
    ParseError& m_fault;
    bool m_ok = true;

    void failAt(std::size_t offset, const char* message)
    {
        if (m_ok)
            m_fault = {offset, message};
        m_ok = false;
    }
};

void appendText(std::string& out, std::string_view text)
{
    // A text is cut at its first NUL, because the reader would take the remainder for the
    // following field.
    out.append(text.substr(0, text.find('\0')));
    out.push_back('\0');
}

} // namespace

std::string_view operationName(Operation operation)
{
    // The enumerator's value is the index, so the order of the name table must match the order of
    // Operation; parseOperation relies on the same match in the other direction.
    return kOperationNames[static_cast<std::size_t>(operation)];
}

bool parseOperation(std::string_view name, Operation& operation)
{
    for (std::size_t i = 0; i < kOperationNames.size(); ++i) {
        // Letter case is ignored, so "delfi" finds DelFi. For an unknown name operation keeps its
        // old value.
        if (cp1252::equalsIgnoreCase(name, kOperationNames[i])) {
            operation = static_cast<Operation>(i);
            return true;
        }
    }
    return false;
}

std::uint32_t operationBit(Operation operation)
{
    // The first twelve operations have their right at the bit of their own position: DelFi is 1 <<
    // 0 = 0x0001 and OpFo is 1 << 11 = 0x0800. Exec and List follow at 12 and 13, where the shift
    // would give SubFo and DenEx, so they need cases of their own.
    switch (operation) {
    case Operation::Exec:
        return rights::DenEx;
    case Operation::List:
        return rights::Hide;
    default:
        return 1u << static_cast<unsigned>(operation);
    }
}

std::string_view verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Allow:
        return "allow";
    case Verdict::Refuse:
        return "refuse";
    case Verdict::Hide:
        return "hide";
    }
    // Reached for a value that none of the cases names; callers then get an empty text.
    return "";
}

std::string_view reasonText(Reason reason)
{
    switch (reason) {
    case Reason::Exempt:
        return "the process is exempt";
    case Reason::ProtectionOff:
        return "protection is off";
    case Reason::Rule:
        return "decided by a line of the table";
    case Reason::NoRule:
        return "no line of the table matches";
    case Reason::BadPath:
        return "not an absolute machine path";
    }
    return "";
}

std::string packDecideRequest(const DecideRequest& request)
{
    std::string out;
    putLe32(out, static_cast<std::uint32_t>(request.operation));
    putLe32(out, request.asAccess ? 1 : 0);
    appendText(out, request.path);
    appendText(out, request.process);
    return out;
}

bool sessionSideMay(std::uint32_t code, std::string_view input)
{
    if (code == kStatus)
        return true;
    if (code != kDecide)
        return false;
    DecideRequest request;
    ParseError fault;
    return !unpackDecideRequest(input, request, fault) || !request.asAccess;
}

bool unpackDecideRequest(std::string_view packed, DecideRequest& request, ParseError& fault)
{
    FieldReader reader(packed, fault);
    DecideRequest read;
    // The bound is applied before the cast, so an accepted request holds a value that can index
    // the name table.
    read.operation = static_cast<Operation>(reader.dword(kOperationCount - 1));
    read.asAccess = reader.dword(1) == 1;
    read.path = reader.text();
    read.process = reader.text();
    if (!reader.finish())
        return false;
    request = std::move(read);
    return true;
}

std::string packDecideAnswer(const DecideAnswer& answer)
{
    std::string out;
    putLe32(out, static_cast<std::uint32_t>(answer.ruling));
    putLe32(out, static_cast<std::uint32_t>(answer.enforced));
    putLe32(out, static_cast<std::uint32_t>(answer.reason));
    putLe32(out, answer.logged ? 1 : 0);
    // Any negative line becomes the marker, so -1 is the one negative value that comes back. The
    // mask and both texts follow even then, which keeps the layout the same for every answer.
    putLe32(out, answer.line < 0 ? kNoLine : static_cast<std::uint32_t>(answer.line));
    putLe32(out, answer.decidingLine.mask);
    appendText(out, answer.decidingLine.folder);
    appendText(out, answer.decidingLine.pattern);
    return out;
}

bool unpackDecideAnswer(std::string_view packed, DecideAnswer& answer, ParseError& fault)
{
    FieldReader reader(packed, fault);
    DecideAnswer read;
    read.ruling = static_cast<Verdict>(reader.dword(2));
    read.enforced = static_cast<Verdict>(reader.dword(2));
    read.reason = static_cast<Reason>(reader.dword(static_cast<std::uint32_t>(Reason::BadPath)));
    read.logged = reader.dword(1) == 1;
    std::uint32_t line = reader.dword();
    read.line = line == kNoLine ? -1 : static_cast<std::int32_t>(line);
    read.decidingLine.mask = reader.dword();
    read.decidingLine.folder = reader.text();
    read.decidingLine.pattern = reader.text();
    if (!reader.finish())
        return false;
    answer = std::move(read);
    return true;
}

std::string packStatus(const DriverStatus& status)
{
    // One bit per switch: protection and logSwitch on with the other two off give 1 + 4 = 5.
    std::uint32_t flags = (status.protection ? 1 : 0) | (status.scanMode ? 2 : 0) | (status.logSwitch ? 4 : 0) |
                          (status.announced ? 8 : 0);
    std::string out;
    putLe32(out, flags);
    putLe32(out, status.lines);
    putLe32(out, status.processes);
    putLe32(out, status.pid);
    appendText(out, status.logPath);
    appendText(out, status.tableHash);
    // A 64-bit count travels as two DWORDs, low half first: 0x100000002 is sent as 2 and then 1.
    for (std::uint64_t count : {status.allowed, status.refused, status.hidden}) {
        putLe32(out, static_cast<std::uint32_t>(count));
        putLe32(out, static_cast<std::uint32_t>(count >> 32));
    }
    appendText(out, status.view);
    return out;
}

bool unpackStatus(std::string_view packed, DriverStatus& status, ParseError& fault)
{
    FieldReader reader(packed, fault);
    DriverStatus read;
    // Four flags make 15 the highest valid value; a higher bit rejects the message.
    std::uint32_t flags = reader.dword(15);
    read.protection = flags & 1;
    read.scanMode = flags & 2;
    read.logSwitch = flags & 4;
    read.announced = flags & 8;
    read.lines = reader.dword();
    read.processes = reader.dword();
    read.pid = reader.dword();
    read.logPath = reader.text();
    read.tableHash = reader.text();
    for (std::uint64_t* count : {&read.allowed, &read.refused, &read.hidden}) {
        // The low half is read in its own statement because the operands of | have no fixed order
        // of evaluation; two reads in one expression could swap the halves.
        std::uint64_t low = reader.dword();
        *count = low | (std::uint64_t{reader.dword()} << 32);
    }
    read.view = reader.text();
    if (!reader.finish())
        return false;
    status = std::move(read);
    return true;
}

} // namespace vx::filelock
