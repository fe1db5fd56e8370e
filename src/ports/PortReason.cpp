/*
 * Turns an errno value into a short reason for the user. ClassifySystemError sorts it first; codes
 * it leaves as Other get a text of their own where they mean something particular on a port, and
 * SystemErrorReason words the rest.
 */
#include "PortReason.h"

#include "PortTexts.h"
#include "SystemError.h"

#include <cerrno>

QString PortReasonText(int error) {
    switch (ClassifySystemError(error)) {
    case SystemErrorKind::NotFound:
        return PortTextOf(PortText::ReasonNotFound);
    case SystemErrorKind::Permission:
        return PortTextOf(PortText::ReasonPermission);
    case SystemErrorKind::Busy:
        return PortTextOf(PortText::ReasonBusy).arg(PortTextOf(PortText::OtherProgram));
    case SystemErrorKind::Resource:
        return SystemErrorReason(error);
    case SystemErrorKind::Other:
        break;
    }
    switch (error) {
    case EIO:
        return PortTextOf(PortText::ReasonIo);
    // Terminal calls give ENOTTY on a file that is no terminal.
    case ENOTTY:
    case EINVAL:
        return PortTextOf(PortText::ReasonNotSerial);
    case ETIMEDOUT:
        return PortTextOf(PortText::ReasonWriteStuck);
    case EBADF:
        return PortTextOf(PortText::ReasonClosed);
    default:
        return SystemErrorReason(error);
    }
}
