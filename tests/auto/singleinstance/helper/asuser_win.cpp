// The helper's as-user mode has no Windows form: a process cannot switch to another user.
#include <cstdio>

int asUser(int, char **)
{
    std::fprintf(stderr, "as-user: not on Windows\n");
    return 64;
}
