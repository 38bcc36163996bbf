// The project's one error type. Where an operation raises an error with a fixed message,
// it throws vx::Error carrying that message; each program shows it in its top-level error box.
#pragma once

#include <stdexcept>
#include <string>

namespace vx {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vx
