// Writes through a default logger so that a test can read what reaches the standard error.
// Arguments: the logger name, then the messages, each logged at level 3.
#include <zozovazi.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    void *logger = ZOZovazi_CreateDefaultLogger(argv[1]);
    if (!logger)
        return 1;
    for (int i = 2; i < argc; ++i)
        ZOZovazi_Log(logger, 3, "%s", argv[i]);
    return ZOZovazi_CreateDefaultLogger(argv[1]) == logger ? 0 : 3;
}
