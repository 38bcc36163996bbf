# Each target sees the headers of its own layer and of the targets it links, no others: sources
# include "layer/File.h", and the include root of a layer is a folder of the build holding just
# that layer (a link to its source folder). A target adds its layer's root to what it passes on,
# so an include of a layer that a target neither is in nor links fails to compile. Which layer may
# link which is the business of scripts/check-layers.
function(varnex_layer_include_root layer result)
    set(root ${PROJECT_BINARY_DIR}/include-roots/${layer})
    if(NOT EXISTS ${root}/${layer})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
    endif()
    set(${result} ${root} PARENT_SCOPE)
endfunction()

function(varnex_give_include_roots directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(source_dir ${target} SOURCE_DIR)
        cmake_path(RELATIVE_PATH source_dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
        string(REGEX REPLACE "/.*" "" layer "${relative}")
        if(layer STREQUAL "" OR layer STREQUAL ".")
            continue() # the project's options, not a layer
        endif()
        varnex_layer_include_root(${layer} root)
        if(type STREQUAL "INTERFACE_LIBRARY")
            target_include_directories(${target} INTERFACE ${root})
        elseif(type STREQUAL "EXECUTABLE")
            target_include_directories(${target} PRIVATE ${root})
        else()
            target_include_directories(${target} PUBLIC ${root})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        varnex_give_include_roots(${subdirectory})
    endforeach()
endfunction()

# For a target that takes only declarations of a layer it does not link (types and constants of a
# header-only file), e.g. a stand-in library that is loaded by name into a process of the machine.
function(varnex_use_headers target scope layer)
    varnex_layer_include_root(${layer} root)
    target_include_directories(${target} ${scope} ${root})
endfunction()
