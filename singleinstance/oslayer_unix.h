#ifndef SINGLEINSTANCE_OSLAYER_UNIX_H
#define SINGLEINSTANCE_OSLAYER_UNIX_H

#include <string>

namespace SharedTools {
namespace OsLayer {

// The System V key under which the Linux layer keeps the named object `name` for the real
// user; exposed so that tests can look for objects left behind.
int systemVKey(const std::string &name);

} // namespace OsLayer
} // namespace SharedTools

#endif // SINGLEINSTANCE_OSLAYER_UNIX_H
