#ifndef PRESSGATE_SECRET_H
#define PRESSGATE_SECRET_H

#include <viewshell.h>

#include <QtCore/QString>

// Answers the framework's key requests for a protected document with the print request's
// password, whatever key type or layer is asked for. The password is never written anywhere;
// it is overwritten when the provider is destroyed. Used on one thread, takes no lock.
class Secret : public IG_SecretKeyProvider
{
public:
    Secret();
    ~Secret() override;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    CCA_String GetSecretKey(NRSharedPtr<NRJson> request) override;

    void SetPassword(QString password);
    // The provider's own JSON object, which takes the content of each key request.
    void SetJson(NRSharedPtr<NRJson> json);

    // The key type and layer of the latest key request.
    QString KeyType() const { return m_KeyType; }
    QString KeyLayer() const { return m_KeyLayer; }

private:
    QString m_Password;
    QString m_KeyType;
    QString m_KeyLayer;
    NRSharedPtr<NRJson> m_Json;
};

#endif // PRESSGATE_SECRET_H
