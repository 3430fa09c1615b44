# norvale_find_module(PREFIX MODULE HEADER header [SUFFIXES dirs...] LIBRARIES names...)
# Makes the target PkgConfig::<PREFIX> for a library that Linux and the cross build describe
# with pkg-config: through pkg-config where the build has it, else (a Windows build with MSVC
# or MinGW and no pkg-config) from the header and library found in CMAKE_PREFIX_PATH.
function(norvale_find_module prefix module)
    cmake_parse_arguments(ARG "" "HEADER" "SUFFIXES;LIBRARIES" ${ARGN})
    if(TARGET PkgConfig::${prefix})
        return()
    endif()
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
        return()
    endif()
    find_path(${prefix}_INCLUDE_DIR ${ARG_HEADER} PATH_SUFFIXES ${ARG_SUFFIXES})
    find_library(${prefix}_LIBRARY NAMES ${ARG_LIBRARIES})
    if(NOT ${prefix}_INCLUDE_DIR OR NOT ${prefix}_LIBRARY)
        message(FATAL_ERROR "${module} not found (no pkg-config here): put its prefix, with "
            "${ARG_HEADER} and the library ${ARG_LIBRARIES}, into CMAKE_PREFIX_PATH")
    endif()
    add_library(PkgConfig::${prefix} INTERFACE IMPORTED)
    set_target_properties(PkgConfig::${prefix} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES "${${prefix}_LIBRARY}")
    set(${prefix}_INCLUDE_DIRS "${${prefix}_INCLUDE_DIR}" PARENT_SCOPE)
endfunction()

# Folders that call pkg_check_modules themselves (Linux-only code, tests) rely on this.
find_package(PkgConfig QUIET)
