// varnex text NUMBER [LANGID] | text --all [LANGID]
// Shows catalogue texts as libvxlang.so gives them, with blanks and line breaks made visible.
#include "tools/varnex/CommandContext.h"

#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace vx::cli {
namespace {

// Registers the text sub-command, which prints catalogue texts one per line as number, language
// and quoted text. The positionals collect in one shared vector while CLI11 parses; the callback
// then hands them to runText, which reads them by position: with --all index 0 is the language,
// otherwise index 0 is the number and index 1 the language. Bad arguments leave as CLI11 parse
// errors, which main turns into the usage exit status, while an unknown text number leaves as an
// Error.
struct TextOptions {
    std::vector<std::int64_t> operands;
    bool all = false;
};

// The text between double quotes, written the way Texts.txt writes it: \" \\ \n \r, other
// control bytes as \xNN, everything else as UTF-8.
std::string visible(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // char may be signed: without the cast a byte such as 0xE4 would compare as negative, fall
        // below 0x20 and be written as an escape instead of a letter.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += c;
        }
    }
    // Conversion comes last, because the loop must see one byte per Windows-1252 character; the
    // escapes are plain ASCII and pass through it unchanged.
    return cp1252::toUtf8(out + "\"");
}

// The command line names a text by its bare number, which becomes a TextId here and nowhere else.
void show(std::int32_t number, std::uint16_t language)
{
    std::cout << number << " " << language << " " << visible(lang::text(lang::TextId{number}, language)) << "\n";
}

std::uint16_t languageOf(std::int64_t value)
{
    // The range is checked on the 64-bit value, before the cast, which would otherwise turn 66567
    // into 1031.
    if (value < 0 || value > 0xFFFF)
        throw CLI::ValidationError("LANGID", std::to_string(value) + " is not a language identifier (0 to 65535)");
    return static_cast<std::uint16_t>(value);
}

// Without a language identifier, English (1033) and German (1031) both.
std::vector<std::uint16_t> languagesOf(const std::vector<std::int64_t>& operands, std::size_t index)
{
    if (operands.size() > index)
        return {languageOf(operands[index])};
    return {lang::kEnglish, lang::kGerman};
}

void runText(const TextOptions& options)
{
    if (options.all) {
        if (options.operands.size() > 1)
            throw CLI::ArgumentMismatch("--all takes at most a LANGID, not a NUMBER");
        for (std::int32_t number : lang::kTextNumbers)
            for (std::uint16_t language : languagesOf(options.operands, 0))
                show(number, language);
        return;
    }
    if (options.operands.empty())
        throw CLI::RequiredError("NUMBER or --all");
    std::int64_t number = options.operands[0];
    std::vector<std::uint16_t> languages = languagesOf(options.operands, 1);
    // binary_search needs kTextNumbers in ascending order. It compares the 64-bit number, so
    // 4294967297 is refused here and not narrowed to 1 by the cast below.
    if (!std::binary_search(lang::kTextNumbers.begin(), lang::kTextNumbers.end(), number))
        throw Error("the catalogue holds no text " + std::to_string(number));
    for (std::uint16_t language : languages)
        show(static_cast<std::int32_t>(number), language);
}

} // namespace

void addTextCommands(CLI::App& app, CommandContext& context)
{
    // Shared ownership, because the callbacks run during app.parse, after this function has
    // returned.
    auto options = std::make_shared<TextOptions>();
    CLI::App* text = app.add_subcommand("text", "Show catalogue texts (libvxlang.so) with blanks and breaks visible");
    // Two plain positionals; with --all the first one holds the LANGID.
    auto keep = [options](std::int64_t value) { options->operands.push_back(value); };
    text->add_option_function<std::int64_t>("NUMBER", keep, "Text number (with --all: the LANGID)");
    text->add_option_function<std::int64_t>("LANGID", keep,
                                            "Language identifier: 1031, 2055, 3079 German, any other English "
                                            "(default: both 1033 and 1031)");
    text->add_flag("--all", options->all, "Show every text of the catalogue");
    text->footer("Output: NUMBER LANGID \"TEXT\", with \\\" \\\\ \\n \\r inside the quotes as in lang/Texts.txt.");
    text->callback([&context, options] {
        runText(*options);
        context.exitCode = kExitOk;
    });
}

} // namespace vx::cli
