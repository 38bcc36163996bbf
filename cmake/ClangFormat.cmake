# Targets that apply and check .clang-format over every C and C++ source the project tracks:
# `format` rewrites the files, `format-check` fails and names each file that differs.
find_program(CLANG_FORMAT_EXECUTABLE NAMES clang-format clang-format-14)
if(NOT CLANG_FORMAT_EXECUTABLE)
    message(STATUS "clang-format not found: no format targets")
    return()
endif()

file(GLOB_RECURSE varnex_format_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/admin/*.cpp ${PROJECT_SOURCE_DIR}/admin/*.h
    ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
    ${PROJECT_SOURCE_DIR}/core/*.cpp ${PROJECT_SOURCE_DIR}/core/*.h
    ${PROJECT_SOURCE_DIR}/guard/*.cpp ${PROJECT_SOURCE_DIR}/guard/*.h
    ${PROJECT_SOURCE_DIR}/lab/*.cpp ${PROJECT_SOURCE_DIR}/lab/*.h
    ${PROJECT_SOURCE_DIR}/lang/*.cpp ${PROJECT_SOURCE_DIR}/lang/*.h
    ${PROJECT_SOURCE_DIR}/logon/*.cpp ${PROJECT_SOURCE_DIR}/logon/*.h
    ${PROJECT_SOURCE_DIR}/outside/*.cpp ${PROJECT_SOURCE_DIR}/outside/*.h ${PROJECT_SOURCE_DIR}/outside/*.c
    ${PROJECT_SOURCE_DIR}/pages/*.cpp ${PROJECT_SOURCE_DIR}/pages/*.h
    ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
    ${PROJECT_SOURCE_DIR}/setup/*.cpp ${PROJECT_SOURCE_DIR}/setup/*.h
    ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h)

add_custom_target(format
    COMMAND ${CLANG_FORMAT_EXECUTABLE} -i ${varnex_format_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Formatting the sources with .clang-format"
    VERBATIM)

add_custom_target(format-check
    COMMAND ${CLANG_FORMAT_EXECUTABLE} --dry-run --Werror ${varnex_format_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking the sources against .clang-format"
    VERBATIM)
