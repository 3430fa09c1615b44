#ifndef INTERFACES_DIZ20_H
#define INTERFACES_DIZ20_H

// The string library as this system calls it: an owned, zero-terminated byte string.

#if defined(_WIN32)
#if defined(DIZ20_BUILDING)
#define DIZ20_API __declspec(dllexport)
#else
#define DIZ20_API __declspec(dllimport)
#endif
#else
#define DIZ20_API __attribute__((visibility("default")))
#endif

class DIZ20_API CCA_String
{
public:
    CCA_String();
    // length -1 takes the whole zero-terminated text; a null text gives the empty string.
    CCA_String(const char *text, int length);
    CCA_String(const CCA_String &other);
    CCA_String &operator=(const CCA_String &other);
    ~CCA_String();

    const char *c_str() const { return m_Data; }
    int GetLength() const { return m_Length; }
    bool IsEmpty() const { return m_Length == 0; }

private:
    void Assign(const char *text, int length);

    char *m_Data;
    int m_Length;
};

#endif // INTERFACES_DIZ20_H
