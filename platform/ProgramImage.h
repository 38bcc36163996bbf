// Program and library files on the machine. A ".EXE" or ".DLL" on a machine drive is a small
// text file that names what the host runs for it:
//   VARNEX-IMAGE program vxadmin       a program of the build (build/bin/vxadmin)
//   VARNEX-IMAGE library vxpwp         a library of the build (build/lib/libvxpwp.so)
//   VARNEX-IMAGE host /usr/bin/true    a program of the host
// Deleting the file takes the program or library off the machine, as on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vx {

enum class ImageKind { Program, Library, Host };

struct ProgramImage {
    ImageKind kind = ImageKind::Program;
    std::string target;
};

// The text of an image file.
std::string imageText(const ProgramImage& image);
// False when the bytes are not an image file.
bool parseImage(std::string_view bytes, ProgramImage& image);

// The host file an image stands for: the build's bin or lib folder for programs and libraries
// (found beside the running program, or $VARNEX_BUILD_DIR), the target itself for host programs.
std::filesystem::path hostFileOf(const ProgramImage& image);
// The build folder holding bin/ and lib/.
std::filesystem::path buildFolder();

} // namespace vx
