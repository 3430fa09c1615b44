/*
 * Holds one print request's password and returns it as UTF-8 for each key request, noting the type
 * and layer asked for.
 */
#include "secret.h"

#include <QtCore/QByteArray>

#include <algorithm>

Secret::Secret() = default;

Secret::~Secret()
{
    // Leave no copy of the password in freed memory.
    std::fill(m_Password.begin(), m_Password.end(), QChar(0));
}

CCA_String Secret::GetSecretKey(NRSharedPtr<NRJson> request)
{
    // Without SetJson the type and layer stay unchanged, but the password is still returned.
    if (m_Json) {
        m_Json->CopyFrom(request);
        m_KeyType
            = GQ_ToQStringFromUtf8(CCA_String(m_Json->GetString("SecretKeyType", "", -1), -1));
        m_KeyLayer
            = GQ_ToQStringFromUtf8(CCA_String(m_Json->GetString("SecretKeyLayer", "", -1), -1));
    }
    QByteArray key = m_Password.toUtf8();
    CCA_String result(key.constData(), -1);
    // Wiped only after result is built from it.
    key.fill('\0');
    request.Reset();
    return result;
}

void Secret::SetPassword(QString password)
{
    std::fill(m_Password.begin(), m_Password.end(), QChar(0));
    m_Password = password;
}

void Secret::SetJson(NRSharedPtr<NRJson> json)
{
    m_Json = json;
}
