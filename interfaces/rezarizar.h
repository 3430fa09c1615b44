#ifndef INTERFACES_REZARIZAR_H
#define INTERFACES_REZARIZAR_H

// The JSON utility as this system calls it: reference-counted JSON values.

#include <atomic>
#include <cstddef>
#include <utility>

#if defined(_WIN32)
#if defined(REZARIZAR_BUILDING)
#define REZARIZAR_API __declspec(dllexport)
#else
#define REZARIZAR_API __declspec(dllimport)
#endif
#else
#define REZARIZAR_API __attribute__((visibility("default")))
#endif

// Shares ownership of one object by an intrusive-free reference count; the last copy deletes it.
template <typename T>
class NRSharedPtr
{
public:
    NRSharedPtr() = default;
    explicit NRSharedPtr(T *object)
        : m_Object(object)
        , m_Count(object ? new std::atomic<long>(1) : nullptr)
    {
    }
    NRSharedPtr(const NRSharedPtr &other)
        : m_Object(other.m_Object)
        , m_Count(other.m_Count)
    {
        if (m_Count)
            m_Count->fetch_add(1, std::memory_order_relaxed);
    }
    NRSharedPtr(NRSharedPtr &&other) noexcept
        : m_Object(std::exchange(other.m_Object, nullptr))
        , m_Count(std::exchange(other.m_Count, nullptr))
    {
    }
    NRSharedPtr &operator=(NRSharedPtr other) noexcept
    {
        std::swap(m_Object, other.m_Object);
        std::swap(m_Count, other.m_Count);
        return *this;
    }
    ~NRSharedPtr() { Reset(); }

    void Reset()
    {
        if (m_Count && m_Count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete m_Object;
            delete m_Count;
        }
        m_Object = nullptr;
        m_Count = nullptr;
    }

    T *Get() const { return m_Object; }
    T *operator->() const { return m_Object; }
    T &operator*() const { return *m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }
    long UseCount() const { return m_Count ? m_Count->load(std::memory_order_relaxed) : 0; }

private:
    T *m_Object = nullptr;
    std::atomic<long> *m_Count = nullptr;
};

// One JSON value; objects answer keyed look-ups.
class REZARIZAR_API NRJson
{
public:
    virtual ~NRJson();
    // Afterwards this object answers as `other` does.
    virtual void CopyFrom(NRSharedPtr<NRJson> other) = 0;
    // The text under `key`, or `defaultText` when the key is missing or not a string.
    // `length` is the length of `defaultText`, -1 for zero-terminated.
    virtual const char *GetString(const char *key, const char *defaultText, int length) = 0;
    virtual void SetString(const char *key, const char *value) = 0;
    virtual bool HasKey(const char *key) const = 0;
    // The value written as compact JSON text.
    virtual const char *ToString() = 0;
};

class REZARIZAR_API NRJsonFactory
{
public:
    struct ParseConfig
    {
        bool allowComments = false;
    };
    // `length` (unsigned)-1 means zero-terminated. Returns a null pointer when the text is not JSON.
    static NRSharedPtr<NRJson> ParseJsonString(const char *text, unsigned length,
                                               ParseConfig *config);
};

#endif // INTERFACES_REZARIZAR_H
