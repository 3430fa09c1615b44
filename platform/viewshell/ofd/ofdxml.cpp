/*
 * Converts an id attribute's trimmed text; negative or overflowing numbers also give 0.
 */
#include "ofdxml.h"

namespace viewshell {

quint32 OfdId(const XmlNode &node, const QString &key)
{
    bool ok = false;
    const quint32 id = node.Attribute(key).trimmed().toUInt(&ok);
    return ok ? id : 0;
}

} // namespace viewshell
