# Installs the build into a fresh temporary prefix, checks its layout (private libraries in
# lib/norvaledocs/, the pkg-config file, the MIME database), builds a program outside the
# project and the README's example program against the installed package (through CMake and
# through pkg-config), and runs them and the installed pressgate-print without
# LD_LIBRARY_PATH. Arguments: BUILD_DIR, SOURCE_DIR (the outside project), CXX_FLAGS, README,
# SAMPLE (an OFD document to print).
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
function(fail text)
    file(REMOVE_RECURSE "${prefix}")
    message(FATAL_ERROR "${text}")
endfunction()

foreach(file include/pressgate/pressgate.h include/pressgate/pressgate_export.h
             lib/cmake/Pressgate/PressgateConfig.cmake lib/pkgconfig/pressgate.pc
             bin/pressgate-print lib/norvaledocs/libviewshell.so lib/norvaledocs/libdiz20.so
             lib/norvaledocs/viewshell-formats/viewshell_pdf.so
             lib/norvaledocs/viewshell-formats/viewshell_pdfprint.so
             lib/norvaledocs/libviewshell_engine.so lib/norvaledocs/viewshell_printdevice.so
             lib/norvaledocs/pressgate_printing.so)
    if(NOT EXISTS "${prefix}/${file}")
        fail("not installed: ${file}")
    endif()
endforeach()
# The prefix's lib/ holds only the print library: no generic unversioned names there.
file(GLOB public_libraries RELATIVE "${prefix}/lib" "${prefix}/lib/*.so*")
foreach(library ${public_libraries})
    if(NOT library MATCHES "^libpressgate\\.so")
        fail("a private library in the prefix's lib/: ${library}")
    endif()
endforeach()
find_program(update_mime update-mime-database)
if(update_mime AND NOT EXISTS "${prefix}/share/mime/application/ofd.xml")
    fail("the install did not update the prefix's MIME database")
endif()

# The README's example program, taken from the README as it stands.
file(READ "${README}" readme)
string(FIND "${readme}" "// example.cpp:" example_start)
if(example_start LESS 0)
    fail("no example program in ${README}")
endif()
string(SUBSTRING "${readme}" ${example_start} -1 example)
string(FIND "${example}" "```" example_end)
string(SUBSTRING "${example}" 0 ${example_end} example)
file(WRITE "${prefix}/example-src/example.cpp" "${example}")

run(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${prefix}/outside-build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_INSTALL_PREFIX=${prefix}"
    "-DEXAMPLE_SOURCE=${prefix}/example-src/example.cpp"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Debug)
run(${CMAKE_COMMAND} --build "${prefix}/outside-build")
run(${CMAKE_COMMAND} --install "${prefix}/outside-build")

# The same example through pkg-config alone.
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(pkg-config --cflags --libs pressgate)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
run(c++ -std=c++17 -fPIC ${cxx_flags} "${prefix}/example-src/example.cpp" ${pc_flags}
    "-Wl,-rpath,${prefix}/lib" -o "${prefix}/bin/example-pkgconfig")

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

# A real job: the installed program finds the format modules beside the installed framework.
run("${prefix}/bin/pressgate-print" print "${SAMPLE}" --output "${prefix}/sample.pdf")
if(NOT run_output STREQUAL "Print complete!\n" OR NOT EXISTS "${prefix}/sample.pdf")
    fail("pressgate-print print: ${run_output}")
endif()
foreach(example example example-pkgconfig)
    run("${prefix}/bin/${example}" "${prefix}/sample.pdf" "${prefix}/${example}.pdf")
    if(NOT run_output MATCHES "^{\"Message\":\"Print complete!\",\"Status\":0}"
       OR NOT EXISTS "${prefix}/${example}.pdf")
        fail("${example}: ${run_output}")
    endif()
    message(STATUS "${example}: ${run_output}")
endforeach()
file(REMOVE_RECURSE "${prefix}")
