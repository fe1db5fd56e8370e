#pragma once

#include <QString>

// Every French sentence the programs say about a port, kept in one table so that none is
// written twice. %1, %2... stand for what varies.
enum class PortText {
    // Names of the checks and their verdicts, as "Droits : PROBLÈME — ..." shows them.
    CheckLine,
    VerdictOk,
    VerdictWarning,
    VerdictProblem,
    CheckPresent,
    CheckPort,
    CheckAccess,
    CheckBrltty,
    CheckModemManager,
    CheckOccupation,
    // What the checks see.
    NoPortPresent,
    PortExists,
    PortDescription,
    PortDriver,
    PortStableName,
    PortWithoutChip,
    PortMissing,
    OneStableAdapter,
    StableAdapters,
    OtherPorts,
    PresentPorts,
    NotApplicable,
    AccessAllowed,
    AccessOwnerOnly,
    AccessSessionTooOld,
    AccessJoinGroup,
    AccessRefused,
    BrlttyAbsent,
    BrlttyIdle,
    BrlttyClaims,
    ModemManagerStopped,
    ModemManagerHolds,
    ModemManagerIgnores,
    ModemManagerMayProbe,
    ModemManagerRule,
    ModemManagerStop,
    BusyProbablyModemManager,
    BusyBy,
    BusyByMany,
    AlsoOpenBy,
    HeldByService,
    OtherProgram,
    HolderProcess,
    FuserNames,
    NoHolder,
    UnseenHolders,
    StaleExclusiveFlag,
    NulInName,
    // Why the line failed, one clause after "port ... : ".
    ReasonNotFound,
    ReasonPermission,
    ReasonBusy,
    ReasonIo,
    ReasonNotSerial,
    ReasonWriteStuck,
    ReasonClosed,
};

// The sentence as it is written, placeholders and all.
QString PortTextOf(PortText text);
