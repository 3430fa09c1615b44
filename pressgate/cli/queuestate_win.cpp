#include "queuestate.h"

namespace queuestate {

State Of(const QString &queue)
{
    // The Windows spooler's queue states are not read yet: the library's reply stands alone.
    Q_UNUSED(queue);
    return State();
}

} // namespace queuestate
