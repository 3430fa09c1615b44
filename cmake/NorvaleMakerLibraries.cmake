# Builds app and pressgate against the maker's own libraries instead of our stand-ins in
# platform/: each one is found by its name in NORVALE_MAKER_LIBRARIES (the DLL and its import
# library on Windows, the shared library elsewhere) and declared by the headers in interfaces/.
# The targets carry the names the rest of the tree links (Norvale::viewshell, ...).
set(NORVALE_BUILD_TESTS OFF CACHE BOOL "The tests need our stand-ins" FORCE)
set(NORVALE_BUILD_BENCH OFF CACHE BOOL "The benchmarks need our stand-ins" FORCE)

function(norvale_maker_library name)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    find_library(NORVALE_MAKER_${name}_LIBRARY NAMES ${name}
        PATHS ${NORVALE_MAKER_LIBRARIES} PATH_SUFFIXES lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT NORVALE_MAKER_${name}_LIBRARY)
        message(FATAL_ERROR "The maker's library ${name} is not in ${NORVALE_MAKER_LIBRARIES}")
    endif()
    add_library(Norvale::${name} SHARED IMPORTED GLOBAL)
    if(WIN32)
        find_file(NORVALE_MAKER_${name}_DLL NAMES ${name}.dll lib${name}.dll
            PATHS ${NORVALE_MAKER_LIBRARIES} PATH_SUFFIXES . bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
        set_target_properties(Norvale::${name} PROPERTIES
            IMPORTED_IMPLIB "${NORVALE_MAKER_${name}_LIBRARY}"
            IMPORTED_LOCATION "${NORVALE_MAKER_${name}_DLL}")
    else()
        set_target_properties(Norvale::${name} PROPERTIES
            IMPORTED_LOCATION "${NORVALE_MAKER_${name}_LIBRARY}")
    endif()
    set_target_properties(Norvale::${name} PROPERTIES
        INTERFACE_LINK_LIBRARIES "Norvale::interfaces;${ARG_LINK}")
endfunction()

norvale_maker_library(diz20)
norvale_maker_library(rezarizar)
norvale_maker_library(zozovazi)
norvale_maker_library(pluginhost LINK Qt5::Core)
norvale_maker_library(viewshell
    LINK "Norvale::diz20;Norvale::rezarizar;Qt5::Core;Qt5::Gui;Qt5::PrintSupport")
# The maker's framework may hold its print engine; our stand-in builds it as a library of its own.
find_library(NORVALE_MAKER_viewshell_engine_LIBRARY NAMES viewshell_engine
    PATHS ${NORVALE_MAKER_LIBRARIES} PATH_SUFFIXES lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NORVALE_MAKER_viewshell_engine_LIBRARY)
    norvale_maker_library(viewshell_engine LINK "Norvale::viewshell;Qt5::PrintSupport")
else()
    add_library(Norvale::viewshell_engine INTERFACE IMPORTED GLOBAL)
    set_target_properties(Norvale::viewshell_engine PROPERTIES
        INTERFACE_LINK_LIBRARIES "Norvale::viewshell;Qt5::PrintSupport")
endif()
