#ifndef VIEWSHELL_OFDXML_H
#define VIEWSHELL_OFDXML_H

#include "xmlnode.h"

namespace viewshell {

// How large an OFD part may be as a tree.
constexpr XmlNode::Limits OfdXmlLimits { 200, 2000000 };

// An object or resource id (ST_ID / ST_RefID) of `node`: 0, which no object uses, when missing
// or not a number.
quint32 OfdId(const XmlNode &node, const QString &key);

} // namespace viewshell

#endif // VIEWSHELL_OFDXML_H
