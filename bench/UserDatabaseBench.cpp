// LoadUsers and StoreUser on files of 1,000 and 10,000 accounts, next to the pure Base64 and
// CFB-8 work on the same lines, which is the floor for a load.
#include "core/Base64.h"
#include "core/Daten.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vx::bench {
namespace {

// A VXPWD.DB with `accounts` accounts in a folder of its own below $TMPDIR, removed at exit.
class BenchDatabase {
public:
    explicit BenchDatabase(int accounts)
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // string then holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "varnex-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_folder = pattern;
        m_file = m_folder / "VXPWD.DB";

        std::vector<std::string> lines;
        for (int i = 0; i < accounts; ++i) {
            TUserRecord r;
            r.Id = static_cast<std::uint32_t>(i);
            r.Name = "User" + std::to_string(i);
            r.Password = "pw-" + std::to_string(i * 7919);
            r.SecureAtLogon = 1;
            lines.push_back(userRecordLine(r));
        }
        // The key must be the one that open() and decipherOnly take from the same defaults. The
        // lines are enciphered in place, as one list, and a copy is kept so that decipherOnly
        // works on exactly what the file holds.
        TextCipher(SystemSettings::defaults().LineKey, false).EncryptLines(lines);
        m_cipherLines = lines;
        const std::string bytes = joinFileLines(lines);
        // The temporary stream closes at the end of the statement, so the file is flushed before
        // anything opens it.
        std::ofstream(m_file, std::ios::binary) << bytes;
        m_fileBytes = bytes.size();
    }
    ~BenchDatabase()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    std::unique_ptr<TVXData> open() const
    {
        return std::make_unique<TVXData>(
            ProgramKind::Admin,
            DataModuleContext{SystemSettings::defaults(), std::make_shared<HostUserFile>(m_file), {}});
    }
    const std::vector<std::string>& cipherLines() const { return m_cipherLines; }
    std::size_t fileBytes() const { return m_fileBytes; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::vector<std::string> m_cipherLines;
    std::size_t m_fileBytes = 0;
};

// The module is declared after the database, so it is destroyed before the folder is removed. The
// rate counts the file's Base64 text and line ends, the same figure decipherOnly uses, so the two
// compare directly.
void loadUsers(benchmark::State& state, int accounts)
{
    BenchDatabase database(accounts);
    auto data = database.open();
    for (auto _ : state)
        data->LoadUsers();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * database.fileBytes()));
}

// What a load cannot avoid: one key, every line out of Base64, every byte through CFB-8 (the
// lines are one stream, deciphered in one pass).
void decipherOnly(benchmark::State& state, int accounts)
{
    BenchDatabase database(accounts);
    TDCP_cast128 cipher;
    for (auto _ : state) {
        // Wipe ends each pass, so the key is set again here and its setup counts as part of the
        // floor.
        cipher.SetKeyFromText(SystemSettings::defaults().LineKey);
        std::string bytes;
        // The lines must be joined in file order, because CFB-8 deciphers a byte with the help of
        // the cipher bytes before it.
        for (const std::string& line : database.cipherLines())
            Base64DecodeAppend(line, bytes);
        cipher.DecryptCFB8(bytes.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(bytes);
        cipher.Wipe();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * database.fileBytes()));
}

// Stores the second account again and again. The flag starts at 1 and flips on each pass (0, 1,
// 0), so the record always differs from the one stored before. The rate is reckoned on the whole
// file, although one record changes.
void storeUser(benchmark::State& state, int accounts)
{
    BenchDatabase database(accounts);
    auto data = database.open();
    TUserRecord record = data->Users().at(1);
    for (auto _ : state) {
        record.SecureAtLogon ^= 1;
        data->StoreUser(record, 1);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * database.fileBytes()));
}

} // namespace

// The part before the slash pairs a measurement with its floor, as in LoadUsers_1000/Ours and
// LoadUsers_1000/DecipherOnly; StoreUser has none.
void registerUserDatabaseBenchmarks()
{
    for (int accounts : {1000, 10000}) {
        const std::string suffix = "_" + std::to_string(accounts);
        benchmark::RegisterBenchmark(("LoadUsers" + suffix + "/Ours").c_str(), loadUsers, accounts)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LoadUsers" + suffix + "/DecipherOnly").c_str(), decipherOnly, accounts)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("StoreUser" + suffix + "/Ours").c_str(), storeUser, accounts)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace vx::bench
