# Cross build for 32-bit Windows with Debian's MinGW-w64 (the POSIX-thread compilers: Qt's
# test library needs std::mutex). NORVALE_WIN_ROOTS lists the prefixes of the cross-built
# libraries (Qt, poppler, ...); they and the MinGW sysroot are the only places searched for
# headers, libraries and packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(NORVALE_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${NORVALE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVALE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVALE_MINGW_TRIPLET}-windres)

set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVALE_WIN_ROOTS)
set(CMAKE_FIND_ROOT_PATH /usr/${NORVALE_MINGW_TRIPLET} ${NORVALE_WIN_ROOTS})
set(CMAKE_PREFIX_PATH ${NORVALE_WIN_ROOTS} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
