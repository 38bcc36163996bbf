// One connection to the lab's PostgreSQL database through libpq. Every statement that carries a
// value takes it as a bound parameter (PQexecParams); the text of a statement is always a constant
// of the code. Errors never repeat the connection URL, which may hold the database password.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vx::lab {

// A parameter of a statement in text form; nullopt is SQL NULL.
using PgParam = std::optional<std::string>;

class PgResult {
public:
    explicit PgResult(pg_result* result);

    int rows() const;
    bool isNull(int row, int column) const;
    // The text of a field; "" for NULL.
    std::string text(int row, int column) const;
    long long integer(int row, int column) const;

private:
    std::shared_ptr<pg_result> m_result;
};

class PgConnection {
public:
    // Connects; throws vx::Error with libpq's reason (which names the host, never the password).
    explicit PgConnection(const std::string& url);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with its parameters bound; throws vx::Error with the server's message.
    PgResult exec(std::string_view sql, const std::vector<PgParam>& params = {});
    // Runs `body` between BEGIN and COMMIT; ROLLBACK and the exception passed on when it throws.
    template <typename Body> void transaction(Body&& body)
    {
        exec("BEGIN");
        try {
            body();
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        exec("COMMIT");
    }

    // The socket to wait on for notifications.
    int socket() const;
    // Reads what arrived on the socket and returns the payloads of the notifications it held.
    // Throws vx::Error when the connection is lost.
    std::vector<std::string> notifications();
    bool alive() const;

private:
    pg_conn* m_conn;
    void rollbackQuietly();
};

} // namespace vx::lab
