/*
 * Turns a PortText value into its French wording by indexing a constant array, without searching.
 * The enum's numeric values serve as positions, so the array has to follow the enum entry for
 * entry; a check run by the compiler enforces this, and the look-up relies on it instead of
 * testing its argument. Nothing here fills in the %1, %2 markers: a caller gets the raw pattern
 * and supplies the values. There is no mutable state, so calls may come in any order and from any
 * thread.
 */
#include "PortTexts.h"

#include <cstddef>
#include <iterator>

namespace {

struct Entry {
    // Read only by the compile-time order check. The look-up goes by position and does not consult
    // it, so a wrong Id stops the build instead of giving a wrong sentence.
    PortText Id;
    // Points to a string literal, which lives as long as the program: an entry owns nothing and
    // needs no release.
    const char* French;
};

// A new text goes at the same rank here as in the enum. The numbers in the markers are a contract
// with the callers: QString::arg fills the lowest number first and every copy of it, so one value
// serves both %2 of AccessJoinGroup. HolderProcess given "socat" then 812 reads "socat (processus
// 812)". Several entries are fragments, not whole sentences: the space that opens PortDescription
// or closes ModemManagerRule, and the missing full stop of PortExists, let them be joined to
// others, so keep these edges when rewording.
constexpr Entry table[] = {
    {PortText::CheckLine, "%1 : %2 — %3"},
    {PortText::VerdictOk, "OK"},
    {PortText::VerdictWarning, "ATTENTION"},
    {PortText::VerdictProblem, "PROBLÈME"},
    {PortText::CheckPresent, "Ports présents"},
    {PortText::CheckPort, "Port"},
    {PortText::CheckAccess, "Droits"},
    {PortText::CheckBrltty, "brltty"},
    {PortText::CheckModemManager, "ModemManager"},
    {PortText::CheckOccupation, "Occupation"},

    // Lower case: it ends a sentence about the port asked for; a check alone capitalises it.
    {PortText::NoPortPresent, "aucun port série n'est présent : branchez l'adaptateur."},
    {PortText::PortExists, "%1 existe"},
    {PortText::PortDescription, " (%1)"},
    {PortText::PortDriver, ", pilote %1"},
    {PortText::PortStableName, " ; son nom stable, qui survit à un rebranchement : %1"},
    {PortText::PortWithoutChip, "Le port %1 existe, mais aucun circuit série n'est derrière ; "},
    {PortText::PortMissing, "Le port %1 n'existe pas ; "},
    {PortText::OneStableAdapter, "l'adaptateur USB présent a un nom stable, qui ne change pas "
                                 "d'un branchement à l'autre : %1."},
    {PortText::StableAdapters, "les adaptateurs USB présents ont des noms stables, qui ne "
                               "changent pas d'un branchement à l'autre : %1."},
    {PortText::OtherPorts, " Autres ports : %1."},
    {PortText::PresentPorts, "ports présents : %1."},
    {PortText::NotApplicable, "Sans objet : le port n'existe pas."},
    {PortText::AccessAllowed, "Lecture et écriture permises à %1 (groupe %2)."},
    {PortText::AccessOwnerOnly, "Accès refusé : les droits de %1 (%2) ne laissent ouvrir le "
                                "port qu'à son propriétaire %3."},
    {PortText::AccessSessionTooOld, "Accès refusé : le compte %1 est bien dans le groupe %2, "
                                    "mais cette session a été ouverte avant ; fermez la session "
                                    "et rouvrez-la."},
    {PortText::AccessJoinGroup, "Accès refusé : %1 appartient au groupe %2 ; ajoutez-y votre "
                                "compte (sudo usermod -aG %2 %3), puis fermez la session et "
                                "rouvrez-la."},
    {PortText::AccessRefused, "Accès refusé : le système refuse ce port à ce compte."},
    {PortText::BrlttyAbsent, "brltty n'est pas installé."},
    {PortText::BrlttyIdle, "brltty est installé mais ne retient aucun adaptateur série."},
    {PortText::BrlttyClaims,
     "brltty (service des afficheurs braille) s'empare de l'adaptateur %1 dès qu'il apparaît, "
     "et son port disparaît ; arrêtez-le (sudo systemctl stop brltty-udev.service "
     "brltty.service && sudo systemctl mask brltty-udev.service brltty.service, ou sudo apt "
     "remove brltty), puis débranchez et rebranchez l'adaptateur."},
    {PortText::ModemManagerStopped, "ModemManager ne tourne pas."},
    {PortText::ModemManagerHolds, "ModemManager occupe le port : il sonde les nouveaux ports "
                                  "avec des commandes de modem ; %1"},
    {PortText::ModemManagerIgnores, "ModemManager tourne mais ignore ce port."},
    {PortText::ModemManagerMayProbe, "ModemManager tourne et peut sonder un port qui apparaît "
                                     "avec des commandes de modem ; pour qu'il laisse ce port, "
                                     "%1"},
    {PortText::ModemManagerRule,
     "faites-lui ignorer l'adaptateur par la règle udev ATTRS{idVendor}==\"%1\", "
     "ATTRS{idProduct}==\"%2\", ENV{ID_MM_DEVICE_IGNORE}=\"1\" dans "
     "/etc/udev/rules.d/99-korvanel.rules, ou "},
    {PortText::ModemManagerStop, "arrêtez-le (sudo systemctl disable --now ModemManager), puis "
                                 "rebranchez l'adaptateur."},
    {PortText::BusyProbablyModemManager,
     "Le port est déjà utilisé, sans doute par ModemManager, qui sonde les nouveaux ports avec "
     "des commandes de modem ; %1"},
    {PortText::BusyBy, "Le port est déjà utilisé par %1 : fermez ce programme, puis réessayez."},
    {PortText::BusyByMany,
     "Le port est déjà utilisé par %1 : fermez ces programmes, puis réessayez."},
    {PortText::AlsoOpenBy, " Il est aussi ouvert par %1, ce qui à soi seul n'empêche pas de "
                           "l'ouvrir."},
    {PortText::HeldByService, " %1 est le service d'enregistrement : sudo systemctl stop %2 "
                              "l'arrête."},
    {PortText::OtherProgram, "un autre programme"},
    {PortText::HolderProcess, "%1 (processus %2)"},
    {PortText::FuserNames, " sudo fuser -v %1 le nomme."},
    {PortText::NoHolder, "Aucun programme n'a ouvert le port%1."},
    {PortText::UnseenHolders, " parmi ceux qu'on peut voir (les descripteurs de %1 processus "
                              "d'autres comptes sont illisibles : sudo fuser -v %2 nomme qui "
                              "tient le port)"},
    {PortText::StaleExclusiveFlag,
     "Le port est marqué exclusif mais aucun programme ne le tient : un programme arrêté sans "
     "le libérer l'a laissé ainsi pendant qu'un autre (socat, ser2net...) garde le port ouvert. "
     "Fermez ce dernier ou rebranchez l'adaptateur, puis réessayez."},
    {PortText::NulInName, "Le nom du port contient un caractère nul : retapez-le ou "
                          "choisissez-le dans la liste de « Configurer »."},

    {PortText::ReasonNotFound, "le périphérique n'existe pas (adaptateur débranché ?)."},
    {PortText::ReasonPermission, "accès refusé (l'utilisateur est-il dans le groupe dialout ?)."},
    {PortText::ReasonBusy, "le port est déjà utilisé par %1."},
    {PortText::ReasonIo, "erreur d'entrée-sortie (carte ou adaptateur débranché ?)."},
    {PortText::ReasonNotSerial, "ce chemin ne désigne pas un port série."},
    {PortText::ReasonWriteStuck, "l'envoi vers la carte n'aboutit pas."},
    {PortText::ReasonClosed, "le port est fermé."},
};

// Each entry at its own place, so that a look-up is an index.
constexpr bool inOrder() {
    // Compares each Id with its own index. CheckLine is 0 and VerdictOk is 1; were the two
    // swapped, index 0 would hold Id 1 and the check would fail at once. A duplicate fails too,
    // since one Id cannot equal two indexes.
    for (std::size_t i = 0; i < std::size(table); ++i)
        if (static_cast<std::size_t>(table[i].Id) != i)
            return false;
    // The loop alone would accept a table whose last entries are missing, because those left are
    // still in place. The count closes that gap: it must be one more than the last value, as
    // values start at 0. ReasonClosed therefore has to stay the last enumerator, or the new last
    // one be named here.
    return std::size(table) == static_cast<std::size_t>(PortText::ReasonClosed) + 1;
}
// Evaluated while compiling, so it costs nothing at run time, and a misplaced or forgotten entry
// cannot reach a running program.
static_assert(inOrder(), "the table lists every text once, in the order of PortText");

} // namespace

// Builds a new QString at each call, so the caller may fill or change its copy without touching
// the table.
QString PortTextOf(PortText text) {
    // No range test: the argument must be a declared enumerator, not an integer cast to the type.
    // VerdictProblem, for instance, is 3, and table[3] holds "PROBLÈME". The literals hold
    // accented letters and dashes, hence the explicit UTF-8 decoding.
    return QString::fromUtf8(table[static_cast<std::size_t>(text)].French);
}
