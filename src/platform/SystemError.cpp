/*
 * Translates errno values into a kind, a French sentence and whether an open device is lost. The
 * three public functions share one constant table through the same lookup, so a new error needs
 * only a new row. An errno without a row still gets an answer from each of them: kind Other,
 * device not gone, and a sentence with its number.
 */
#include "SystemError.h"

#include <cerrno>

namespace {

// Rows are filled by position, so the order of the fields matters. A row may leave out the last
// one, which then stays false.
struct Entry {
    int Error;
    SystemErrorKind Kind;
    const char* Reason; // UTF-8; nullptr: the generic text with the number
    // On an open device: nothing more will come from this opening (unplugged, hung up).
    bool DeviceGone = false;
};

// EWOULDBLOCK is EAGAIN on Linux: one row serves both.
constexpr Entry entries[] = {
    {ENOENT, SystemErrorKind::NotFound, "Le dossier ou le fichier n'existe pas.", true},
    {ENOTDIR, SystemErrorKind::NotFound, "Un élément du chemin n'est pas un dossier."},
    {ENXIO, SystemErrorKind::NotFound, nullptr, true},
    {ENODEV, SystemErrorKind::NotFound, nullptr, true},
    {EACCES, SystemErrorKind::Permission, "Accès refusé."},
    {EPERM, SystemErrorKind::Permission, "Opération non permise."},
    {EROFS, SystemErrorKind::Permission, "Le disque est en lecture seule."},
    {EBUSY, SystemErrorKind::Busy, "Le périphérique ou la ressource est occupé."},
    {EAGAIN, SystemErrorKind::Busy, "La ressource est déjà utilisée par un autre programme."},
    {ETXTBSY, SystemErrorKind::Busy, nullptr},
    {ENOSPC, SystemErrorKind::Resource, "Il n'y a plus de place sur le disque."},
    {EDQUOT, SystemErrorKind::Resource, "Le quota de disque est dépassé."},
    {EFBIG, SystemErrorKind::Resource, "Le fichier a atteint la taille maximale permise."},
    {EMFILE, SystemErrorKind::Resource, "Trop de fichiers sont ouverts."},
    {ENFILE, SystemErrorKind::Resource, "Trop de fichiers sont ouverts."},
    {ENOMEM, SystemErrorKind::Resource, nullptr},
    {ENOLCK, SystemErrorKind::Resource, nullptr},
    {EISDIR, SystemErrorKind::Other, "Le chemin désigne un dossier, pas un fichier."},
    {EEXIST, SystemErrorKind::Other, "Un fichier de ce nom existe déjà."},
    {ENAMETOOLONG, SystemErrorKind::Other, "Le nom du fichier est trop long."},
    {EIO, SystemErrorKind::Other, "Erreur d'entrée-sortie sur le disque.", true},
    {EBADF, SystemErrorKind::Other, nullptr, true},
    {EPIPE, SystemErrorKind::Other, "Connexion coupée par l'autre bout.", true},
    {ECONNRESET, SystemErrorKind::Other, "Connexion coupée par l'autre bout."},
    {ECONNREFUSED, SystemErrorKind::Other, "Connexion refusée : rien n'écoute à cette adresse."},
    {ETIMEDOUT, SystemErrorKind::Other, "Délai de connexion dépassé."},
    {EHOSTUNREACH, SystemErrorKind::Other, "Réseau ou hôte injoignable."},
    {ENETUNREACH, SystemErrorKind::Other, "Réseau ou hôte injoignable."},
    {ELOOP, SystemErrorKind::Other, "Trop de liens symboliques dans le chemin."},
    {EOPNOTSUPP, SystemErrorKind::Other, "Opération non prise en charge par ce disque."},
};

// Returns the first matching row, so a second row for the same errno would have no effect. The
// pointer is to static data and stays valid; nullptr means no row.
const Entry* find(int error) {
    for (const Entry& entry : entries)
        if (entry.Error == error)
            return &entry;
    return nullptr;
}

} // namespace

SystemErrorKind ClassifySystemError(int error) {
    const Entry* entry = find(error);
    // Callers cannot tell an unlisted errno from one listed as Other.
    return entry ? entry->Kind : SystemErrorKind::Other;
}

bool LineIsGone(int error) {
    const Entry* entry = find(error);
    // An unlisted errno counts as a line still usable.
    return entry && entry->DeviceGone;
}

QString SystemErrorReason(int error) {
    const Entry* entry = find(error);
    // A row may give a kind but no sentence: ENXIO is NotFound, yet on Linux its text is "Erreur
    // système n° 6.".
    if (entry && entry->Reason)
        return QString::fromUtf8(entry->Reason);
    return QStringLiteral("Erreur système n° %1.").arg(error);
}
