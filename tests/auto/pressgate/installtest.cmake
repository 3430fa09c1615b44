# Installs the build into a fresh temporary prefix, builds a program outside the project
# against the installed Pressgate package, and runs it and the installed pressgate-print
# without LD_LIBRARY_PATH. Arguments: BUILD_DIR, SOURCE_DIR (the outside project), CXX_FLAGS.
string(RANDOM LENGTH 10 suffix)
if(DEFINED ENV{TMPDIR})
    set(tmp "$ENV{TMPDIR}")
else()
    set(tmp /tmp)
endif()
set(prefix "${tmp}/pressgate-install-${suffix}")
file(REMOVE_RECURSE "${prefix}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE "${prefix}")
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file include/pressgate/pressgate.h include/pressgate/pressgate_export.h
             lib/cmake/Pressgate/PressgateConfig.cmake bin/pressgate-print)
    if(NOT EXISTS "${prefix}/${file}")
        file(REMOVE_RECURSE "${prefix}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${prefix}/outside-build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_INSTALL_PREFIX=${prefix}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Debug)
run(${CMAKE_COMMAND} --build "${prefix}/outside-build")
run(${CMAKE_COMMAND} --install "${prefix}/outside-build")

# The installed programs find every library through their own run paths.
unset(ENV{LD_LIBRARY_PATH})
set(ENV{HOME} "${prefix}/home")
set(ENV{XDG_DATA_HOME} "${prefix}/home/.local/share")
set(ENV{XDG_CONFIG_HOME} "${prefix}/home/.config")
file(MAKE_DIRECTORY "${prefix}/home")
# No scheduler there: the list must fail cleanly, never reach the machine's own CUPS.
set(ENV{CUPS_SERVER} "${prefix}/no-cups.sock")
set(ENV{QT_QPA_PLATFORM} offscreen)

run("${prefix}/bin/outside")
message(STATUS "outside: ${run_output}")

execute_process(COMMAND "${prefix}/bin/pressgate-print" printers --json
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "\"Message\":\"Get Printers Error!\",\"Printers\":\\[\\],\"Status\":1")
    file(REMOVE_RECURSE "${prefix}")
    message(FATAL_ERROR "pressgate-print printers (${result}): ${out}\n${err}")
endif()
message(STATUS "pressgate-print: ${out}")
file(REMOVE_RECURSE "${prefix}")
