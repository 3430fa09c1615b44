/*
 * Parses JSON text with Qt and wraps the result so that callers can read and change it through
 * plain C strings. The factory turns null or malformed text into an empty pointer, so a wrapper
 * exists only for text that parsed. Lookups convert Qt strings to UTF-8 and keep the bytes in the
 * wrapper, which is what lets a bare pointer be returned. Changing the value drops those bytes, so
 * callers must copy a text before they modify the object.
 */
#include <rezarizar.h>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include <cstring>

NRJson::~NRJson() = default;

namespace {

// A JSON value kept as a Qt JSON value; texts handed out stay valid until the next change.
class QtJsonValue final : public NRJson
{
public:
    explicit QtJsonValue(QJsonValue value)
        : m_Value(std::move(value))
    {
    }

    void CopyFrom(NRSharedPtr<NRJson> other) override
    {
        // The cast gives null for an empty pointer or another kind of NRJson, and this value then
        // becomes JSON null instead of keeping its old content.
        auto *source = dynamic_cast<QtJsonValue *>(other.Get());
        m_Value = source ? source->m_Value : QJsonValue();
        m_Texts.clear();
    }

    const char *GetString(const char *key, const char *defaultText, int length) override
    {
        // An array or a null value converts to an empty object, so the key counts as absent.
        // Numbers and booleans are not converted to text either; they lead to the default.
        const QJsonValue value = m_Value.toObject().value(QString::fromUtf8(key));
        if (!value.isString()) {
            if (!defaultText)
                return "";
            // With a negative length the caller gets its own pointer back, uncopied. Otherwise
            // exactly `length` bytes are copied, so the default need not be terminated.
            if (length < 0)
                return defaultText;
            return Keep(QByteArray(defaultText, length));
        }
        return Keep(value.toString().toUtf8());
    }

    void SetString(const char *key, const char *value) override
    {
        // If the value was an array, this starts from an empty object and the array is lost.
        QJsonObject object = m_Value.toObject();
        object.insert(QString::fromUtf8(key), QString::fromUtf8(value ? value : ""));
        m_Value = object;
        m_Texts.clear();
    }

    bool HasKey(const char *key) const override
    {
        return m_Value.toObject().contains(QString::fromUtf8(key));
    }

    const char *ToString() override
    {
        QJsonDocument document;
        if (m_Value.isArray())
            document.setArray(m_Value.toArray());
        else
            document.setObject(m_Value.toObject());
        return Keep(document.toJson(QJsonDocument::Compact));
    }

private:
    const char *Keep(const QByteArray &bytes)
    {
        // A later append may move the list's entries but not the character data they point to, so
        // pointers from earlier calls survive.
        m_Texts.append(bytes);
        return m_Texts.constLast().constData();
    }

    QJsonValue m_Value;
    QList<QByteArray> m_Texts;
};

} // namespace

NRSharedPtr<NRJson> NRJsonFactory::ParseJsonString(const char *text, unsigned length,
                                                   ParseConfig *config)
{
    Q_UNUSED(config);
    if (!text)
        return NRSharedPtr<NRJson>();
    // The largest unsigned value marks zero-terminated text: its length is measured here.
    const int size = length == static_cast<unsigned>(-1) ? static_cast<int>(std::strlen(text))
                                                         : static_cast<int>(length);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text, size), &error);
    if (error.error != QJsonParseError::NoError)
        return NRSharedPtr<NRJson>();
    if (document.isArray())
        return NRSharedPtr<NRJson>(new QtJsonValue(document.array()));
    return NRSharedPtr<NRJson>(new QtJsonValue(document.object()));
}
