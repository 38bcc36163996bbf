// vx_lang_tablegen TABLE TABLES_HEADER NUMBERS_HEADER
// Checks the catalogue's table file and writes the headers libvxlang.so is compiled from. On the
// first fault it names the file, line and text number, writes nothing and exits 1, which stops
// the build.
#include "lang/tablegen/TableWriter.h"
#include "lang/tablegen/TextTable.h"

#include "platform/Error.h"
#include "platform/FileRewrite.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace {

constexpr const char* kProgram = "vx_lang_tablegen";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw vx::Error("cannot read the file");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes)
{
    if (std::error_code error = vx::rewriteFile(path, bytes))
        throw vx::Error("cannot write " + path + ": " + error.message());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "Usage: " << kProgram << " TABLE TABLES_HEADER NUMBERS_HEADER\n";
        return 2;
    }
    const std::string table = argv[1];
    try {
        std::vector<vx::lang::CatalogueEntry> entries = vx::lang::parseTextTable(readFile(table));
        std::string name = std::filesystem::path(table).filename().string();
        std::string tables = vx::lang::writeTablesHeader(entries, name);
        std::string numbers = vx::lang::writeNumbersHeader(entries, name);
        writeFile(argv[2], tables);
        writeFile(argv[3], numbers);
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << table << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
