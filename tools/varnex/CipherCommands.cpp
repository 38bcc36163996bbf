// varnex cipher [--key TEXT] encrypt-lines | decrypt-lines | encrypt-text | decrypt-text
// The system's text cipher from standard input to standard output, byte for byte. The -lines
// forms treat the input as lines of one stream (LF or CR LF in, LF out), as VXPWD.DB is written;
// the -text forms take the whole input without its final line break, as one text.
#include "tools/varnex/CommandContext.h"

#include "core/TextCipher.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace vx::cli {
namespace {

enum class CipherAction { EncryptLines, DecryptLines, EncryptText, DecryptText };

struct CipherOptions {
    std::string key;
    bool keyGiven = false;
};

std::string readInput()
{
    return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
}

// Lines end at LF, a CR before it included; a last line without LF counts.
std::vector<std::string> inputLines(const std::string& input)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        const std::size_t next = end == std::string::npos ? input.size() : end + 1;
        if (end == std::string::npos)
            end = input.size();
        if (end > start && input[end - 1] == '\r')
            --end;
        lines.push_back(input.substr(start, end - start));
        start = next;
    }
    return lines;
}

std::string withoutFinalLineBreak(std::string input)
{
    if (!input.empty() && input.back() == '\n')
        input.pop_back();
    if (!input.empty() && input.back() == '\r')
        input.pop_back();
    return input;
}

void runCipher(CommandContext& context, CipherAction action, const CipherOptions& options)
{
    const std::string key = options.keyGiven ? machineText(options.key) : context.settings().LineKey;
    TextCipher cipher(key, false);
    const std::string input = readInput();
    switch (action) {
    case CipherAction::EncryptLines:
    case CipherAction::DecryptLines: {
        std::vector<std::string> lines = inputLines(input);
        if (action == CipherAction::EncryptLines) {
            cipher.EncryptLines(lines);
        } else {
            std::size_t failed = 0;
            try {
                cipher.DecryptLines(lines, &failed);
            } catch (const Error& e) {
                throw Error("line " + std::to_string(failed + 1) + ": " + e.what());
            }
        }
        for (const std::string& line : lines)
            std::cout << line << '\n';
        break;
    }
    case CipherAction::EncryptText:
        std::cout << cipher.EncryptText(withoutFinalLineBreak(input)) << '\n';
        break;
    case CipherAction::DecryptText:
        std::cout << cipher.DecryptText(withoutFinalLineBreak(input)) << '\n';
        break;
    }
    std::cout.flush();
    if (!std::cout)
        throw Error("cannot write the output");
}

} // namespace

void addCipherCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* cipher = app.add_subcommand("cipher", "Encipher and decipher texts with the system's text cipher "
                                                    "(standard input to standard output)");
    cipher->require_subcommand(1);
    cipher->footer("The key text defaults to the machine's LineKey setting (machine.ini, [settings]), the key of "
                   "VXPWD.DB.");

    const struct {
        const char* name;
        CipherAction action;
        const char* help;
    } commands[] = {
        {"encrypt-lines", CipherAction::EncryptLines,
         "Encipher each input line, all lines one stream, and print it in Base64"},
        {"decrypt-lines", CipherAction::DecryptLines, "Decipher Base64 lines made by encrypt-lines, in their order"},
        {"encrypt-text", CipherAction::EncryptText,
         "Encipher the whole input (without its final line break) as one text, in Base64"},
        {"decrypt-text", CipherAction::DecryptText, "Decipher one Base64 text made by encrypt-text"},
    };
    // The key belongs to the group, so that it is taken before or after the sub-command.
    auto options = std::make_shared<CipherOptions>();
    CLI::Option* key = cipher->add_option("--key", options->key, "Key text (default: the machine's LineKey)");
    for (const auto& command : commands) {
        const CipherAction action = command.action;
        cipher->add_subcommand(command.name, command.help)->callback([&context, action, options, key] {
            options->keyGiven = key->count() > 0;
            runCipher(context, action, *options);
        });
    }
}

} // namespace vx::cli
