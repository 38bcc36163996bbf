# One interface target carries the language standard, warnings, hardening and sanitizer
# options; every target of the project links it.
add_library(varnex_options INTERFACE)
target_compile_features(varnex_options INTERFACE cxx_std_20)
target_compile_options(varnex_options INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wpedantic
    -fstack-protector-strong
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
target_link_options(varnex_options INTERFACE -Wl,-z,relro,-z,now)

if(VARNEX_SANITIZE)
    # GCC 12's flow analysis under the sanitizers takes std::regex's own code for a read of
    # uninitialized memory; the warning says nothing of ours there.
    target_compile_options(varnex_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                    -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
    target_link_options(varnex_options INTERFACE -fsanitize=address,undefined)
endif()

# Shared libraries with C entry points export only what they mark.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
