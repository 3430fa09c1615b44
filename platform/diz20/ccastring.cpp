/*
 * Keeps a private zero-terminated copy of a byte string: constructors and assignment copy through
 * Assign, and the destructor frees it.
 */
#include <diz20.h>

#include <cstring>

CCA_String::CCA_String()
{
    Assign(nullptr, 0);
}

CCA_String::CCA_String(const char *text, int length)
{
    Assign(text, length);
}

CCA_String::CCA_String(const CCA_String &other)
{
    Assign(other.m_Data, other.m_Length);
}

CCA_String &CCA_String::operator=(const CCA_String &other)
{
    if (this != &other) {
        // Assign overwrites m_Data without freeing it, so the old buffer is kept aside and freed
        // after the copy.
        char *old = m_Data;
        Assign(other.m_Data, other.m_Length);
        delete[] old;
    }
    return *this;
}

CCA_String::~CCA_String()
{
    delete[] m_Data;
}

void CCA_String::Assign(const char *text, int length)
{
    // Null text gives an empty string; a negative length means zero-terminated.
    if (!text)
        length = 0;
    else if (length < 0)
        length = static_cast<int>(std::strlen(text));
    m_Data = new char[static_cast<size_t>(length) + 1];
    if (length > 0)
        std::memcpy(m_Data, text, static_cast<size_t>(length));
    m_Data[length] = '\0';
    m_Length = length;
}
