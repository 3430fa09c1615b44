# The one version number of the project (project() in the top CMakeLists.txt), made available
# to C++ and to Windows resource scripts through the generated header norvaleversion.h.
configure_file(${CMAKE_CURRENT_LIST_DIR}/norvaleversion.h.in
    ${CMAKE_BINARY_DIR}/version/norvaleversion.h @ONLY)
add_library(norvale_version INTERFACE)
add_library(Norvale::version ALIAS norvale_version)
target_include_directories(norvale_version INTERFACE $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/version>)
