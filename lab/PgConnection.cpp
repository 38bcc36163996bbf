// libpq behind PgConnection.
#include "lab/PgConnection.h"

#include "platform/Error.h"

#include <libpq-fe.h>

#include <charconv>

namespace vx::lab {
namespace {

// libpq ends its messages with a newline, which would break up the error text built around them.
std::string trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// Copies of a PgResult share one libpq result, and the last copy to go frees it.
PgResult::PgResult(pg_result* result) : m_result(result, PQclear) {}

int PgResult::rows() const
{
    return PQntuples(m_result.get());
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result.get(), row, column) != 0;
}

std::string PgResult::text(int row, int column) const
{
    return std::string(PQgetvalue(m_result.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(m_result.get(), row, column)));
}

// NULL, or text that does not start with a number, gives 0.
long long PgResult::integer(int row, int column) const
{
    const std::string value = text(row, column);
    long long number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

PgConnection::PgConnection(const std::string& url) : m_conn(PQconnectdb(url.c_str()))
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // Copied before PQfinish(), which frees the message. The connection must be closed here
        // because the destructor does not run when a constructor throws.
        const std::string reason = trimmed(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        throw Error("cannot reach the lab's database: " + reason);
    }
    // Notices (a table made already, ...) are the server's chatter, not the program's output.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

PgResult PgConnection::exec(std::string_view sql, const std::vector<PgParam>& params)
{
    // Holds pointers into `params`, which therefore must stay unchanged until PQexecParams()
    // returns; nullptr is SQL NULL.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgParam& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    // A string_view need not end in a NUL, which libpq requires.
    const std::string statement(sql);
    PGresult* raw = PQexecParams(m_conn, statement.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // libpq may return no result at all, for example when it cannot send; the reason is then
        // on the connection.
        const std::string reason = trimmed(raw ? PQresultErrorMessage(raw) : PQerrorMessage(m_conn));
        PQclear(raw);
        throw Error("the lab's database refused a statement: " + reason);
    }
    return PgResult(raw);
}

int PgConnection::socket() const
{
    return PQsocket(m_conn);
}

std::vector<std::string> PgConnection::notifications()
{
    // Takes in what has arrived without waiting for more; PQnotifies() then hands out only what is
    // already buffered.
    if (PQconsumeInput(m_conn) == 0)
        throw Error("lost the lab's database: " + trimmed(PQerrorMessage(m_conn)));
    std::vector<std::string> payloads;
    while (PGnotify* notify = PQnotifies(m_conn)) {
        payloads.emplace_back(notify->extra);
        PQfreemem(notify);
    }
    return payloads;
}

// Reports libpq's last known status and sends nothing, so a lost server shows only after another
// call has noticed it.
bool PgConnection::alive() const
{
    return PQstatus(m_conn) == CONNECTION_OK;
}

// Uses PQexec() and not exec(): a throw from here would replace the exception that transaction()
// is passing on.
void PgConnection::rollbackQuietly()
{
    if (PGresult* result = PQexec(m_conn, "ROLLBACK"))
        PQclear(result);
}

} // namespace vx::lab
