#ifndef VIEWSHELL_XPSXML_H
#define VIEWSHELL_XPSXML_H

#include "xmlnode.h"

namespace viewshell {

// How large an XPS part may be as a tree. Names are local names: MS XPS and OpenXPS differ only
// in the namespace URI, which we do not need to tell apart.
constexpr XmlNode::Limits XpsXmlLimits { 200, 2000000 };

} // namespace viewshell

#endif // VIEWSHELL_XPSXML_H
