#ifndef VIEWSHELL_OFDSIGNATURE_H
#define VIEWSHELL_OFDSIGNATURE_H

#include "ofdseal.h"

#include <viewshell.h>

#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtCore/QVector>

namespace viewshell {

class OfdPackage;
class XmlNode;

// One signature of a package (its Signature.xml): the seal it carries, where its stamps go,
// and the checks of its references and of the signed data hash. Reading fails only when no
// seal can be had; what could not be checked is listed in the problems.
class OfdSignature
{
public:
    struct StampPlace
    {
        quint32 pageId = 0;
        QRectF boundary; // millimetres on the page
        QRectF clip; // within the boundary; empty when none
    };

    static bool Read(
        const OfdPackage &package, const QString &member, OfdSignature *out, QString *why);

    G_SignatureInfo m_Info; // all but the page and boundary
    OfdSeal m_Seal;
    QVector<StampPlace> m_Stamps;
    QStringList m_Problems;

private:
    bool ReadSeal(const OfdPackage &package, const QString &member, const XmlNode *root,
        const XmlNode *info, QString *why);
    void CheckReferences(const OfdPackage &package, const QString &folder, const XmlNode *info);
    void CheckDataHash(const QByteArray &signedBytes, const QString &referencesMethod);
    void ReadStamps(const XmlNode *info);

    OfdSeal m_Value;
    bool m_HaveValue = false;
};

} // namespace viewshell

#endif // VIEWSHELL_OFDSIGNATURE_H
