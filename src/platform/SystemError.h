#pragma once

#include <QString>

// What a failed system call means to the user, whatever the call was: the port's hints and the
// log's reasons are both made from this.
enum class SystemErrorKind {
    NotFound,   // the path or device is not there
    Permission, // refused to this user, or a read-only medium
    Busy,       // held by someone else, for now
    Resource,   // full disk, quota, size limit, too many open files, no memory
    Other,
};

SystemErrorKind ClassifySystemError(int error);

// A failure on an open device after which nothing more will come from it: it went away or hung
// up. A write held back by XOFF, or a bad byte, leaves the line usable.
bool LineIsGone(int error);

// The reason in French, one sentence ending with a full stop; an errno without a phrase of its
// own gives "Erreur système n° N.".
QString SystemErrorReason(int error);
