#include "queuestate.h"

namespace queuestate {

bool QueuesTakePdf()
{
    // Qt paints the pages on the printer device.
    return false;
}

State Of(const QString &queue)
{
    // The Windows spooler's queue states are not read yet: the library's reply stands alone.
    Q_UNUSED(queue);
    return State();
}

} // namespace queuestate
