// A bare QApplication that starts and exits: the reference for a second start of the launcher.

#include <QtWidgets/QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    return 0;
}
