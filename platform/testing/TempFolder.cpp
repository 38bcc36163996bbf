/*
 * Owns one uniquely named folder under the system's temporary path; a failed removal is ignored,
 * not thrown from the destructor.
 */
#include "platform/testing/TempFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vx::test {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "varnex-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace vx::test
