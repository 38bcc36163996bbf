// The one catch-all of the system, for the places where no exception may pass: the C entry points
// of the libraries and the calls into run-time-loaded libraries. The body's result, or `onError`
// with a logged line when the body throws.
#pragma once

#include "platform/Log.h"

#include <exception>
#include <string>
#include <string_view>

namespace vx {

template <typename Result, typename Body> Result guarded(std::string_view what, Result onError, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        log::error(std::string(what) + ": " + e.what());
    } catch (...) {
        log::error(std::string(what) + ": unknown error");
    }
    return onError;
}

} // namespace vx
