# Compiler warnings, strict Qt defines and sanitizers for every target of the project.
if(MSVC) # MSVC (untried here)
    add_compile_options(/W3 /utf-8 /Zc:__cplusplus)
    if(NORVALE_WARNINGS_AS_ERRORS)
        add_compile_options(/WX)
    endif()
else()
    add_compile_options(-Wall -Wextra -Wpedantic)
    if(NORVALE_WARNINGS_AS_ERRORS)
        add_compile_options(-Werror)
    endif()
endif()

add_compile_definitions(
    QT_NO_SIGNALS_SLOTS_KEYWORDS
    QT_NO_FOREACH
    QT_USE_QSTRINGBUILDER
)

# Code that is not built for the users' Windows Qt must not use anything newer.
set(NORVALE_QT_DEPRECATED_BEFORE 0x050C00)

if(NORVALE_SANITIZE_ADDRESS)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(NORVALE_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# norvale_windows_api(target): the target's own code includes <windows.h>; it may use what
# Windows 7 has (GetNamedPipeServerProcessId), and nothing newer.
function(norvale_windows_api target)
    if(WIN32)
        target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0601 WINVER=0x0601)
    endif()
endfunction()

# Applies the strict per-target defines; QT_NO_CAST_FROM_ASCII where the target opts in.
function(norvale_strict_qt target)
    cmake_parse_arguments(ARG "NO_CAST_FROM_ASCII" "" "" ${ARGN})
    target_compile_definitions(${target} PRIVATE QT_DISABLE_DEPRECATED_BEFORE=${NORVALE_QT_DEPRECATED_BEFORE})
    if(ARG_NO_CAST_FROM_ASCII)
        target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
    endif()
endfunction()

# Environment every test runs with, so sanitizer findings fail the test.
set(NORVALE_TEST_ENVIRONMENT "")
# GCC 12's leak checker misreads the dynamic TLS of modules loaded at run time on this glibc
# and crashes at exit ("Tracer caught signal 11"); it keeps scanning stacks and static TLS.
if(NORVALE_SANITIZE_ADDRESS)
    list(APPEND NORVALE_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
if(NORVALE_SANITIZE_THREAD)
    list(APPEND NORVALE_TEST_ENVIRONMENT
        "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1")
endif()
