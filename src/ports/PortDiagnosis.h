#pragma once

#include "EComPort.h"
#include "SystemRoot.h"

#include <QList>
#include <QString>
#include <QStringList>

// One check of what may keep a port from opening, with its verdict in French.
struct PortCheck {
    enum class Verdict { Ok, Warning, Problem };

    QString Name;
    Verdict Outcome = Verdict::Ok;
    // What was seen and, when something is wrong, what to do.
    QString Text;

    // "Droits : PROBLÈME — ...", one line.
    QString Line() const;
};

// Every check for a port name as the port takes it ("COM1", "ttyUSB0", a path); an empty
// name checks only what concerns every port.
QList<PortCheck> DiagnosePort(const QString& portName, const SystemRoot& root = SystemRoot());

// The checks one per line, for a terminal.
QStringList DiagnosisReport(const QString& portName, const SystemRoot& root = SystemRoot());

// What to do after an opening failed with errorCode, the port having seen cause: one line,
// empty when the system shows nothing useful. It reads /proc and /sys, so whoever reports the
// failure asks for it once, not on every attempt.
QString OpeningFailureHint(const QString& portName, int errorCode,
                           OpenCause cause = OpenCause::Unknown,
                           const SystemRoot& root = SystemRoot());

// An opening's failure with that line as its second, as the window's box shows it; any
// other failure as it is.
EComPort WithHint(const EComPort& failure, const QString& portName,
                  const SystemRoot& root = SystemRoot());
