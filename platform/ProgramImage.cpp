/*
 * Writes and reads the one-line image files and maps an image to a file below the build folder or,
 * for host programs, to its target. Writing and parsing share the marker and the kind words, which
 * keeps the two in step.
 */
#include "platform/ProgramImage.h"

#include <cstdlib>

namespace vx {
namespace {

constexpr std::string_view kMagic = "VARNEX-IMAGE ";

const char* kindWord(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Program:
        return "program";
    case ImageKind::Library:
        return "library";
    case ImageKind::Host:
        return "host";
    }
    return "";
}

} // namespace

std::string imageText(const ProgramImage& image)
{
    return std::string(kMagic) + kindWord(image.kind) + " " + image.target + "\r\n";
}

bool parseImage(std::string_view bytes, ProgramImage& image)
{
    if (!bytes.starts_with(kMagic))
        return false;
    bytes.remove_prefix(kMagic.size());
    std::size_t end = bytes.find_first_of("\r\n");
    std::string_view line = bytes.substr(0, end);
    std::size_t blank = line.find(' ');
    // An empty target is refused. Later blanks belong to the target: "host /opt/my tool" gives
    // "/opt/my tool".
    if (blank == std::string_view::npos || blank + 1 >= line.size())
        return false;
    std::string_view word = line.substr(0, blank);
    for (ImageKind kind : {ImageKind::Program, ImageKind::Library, ImageKind::Host}) {
        if (word == kindWord(kind)) {
            // `image` is already overwritten when a slash makes this return false, so callers must
            // not use it then. The slash matters because joining an absolute path to the build
            // folder would replace that folder.
            image = {kind, std::string(line.substr(blank + 1))};
            // A build program or library is a bare name; only host programs carry a path.
            return kind == ImageKind::Host || image.target.find('/') == std::string::npos;
        }
    }
    return false;
}

std::filesystem::path buildFolder()
{
    if (const char* dir = std::getenv("VARNEX_BUILD_DIR"); dir && *dir)
        return dir;
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // For build/bin/vxadmin, two steps up give build.
    return error ? std::filesystem::current_path() : self.parent_path().parent_path();
}

std::filesystem::path hostFileOf(const ProgramImage& image)
{
    switch (image.kind) {
    case ImageKind::Program:
        return buildFolder() / "bin" / image.target;
    case ImageKind::Library:
        return buildFolder() / "lib" / ("lib" + image.target + ".so");
    case ImageKind::Host:
        return image.target;
    }
    return {};
}

} // namespace vx
