/*
 * Decodes UTF-8 using the string's own length instead of searching for a terminator.
 */
#include <viewshell.h>

QString GQ_ToQStringFromUtf8(CCA_String text)
{
    return QString::fromUtf8(text.c_str(), text.GetLength());
}
