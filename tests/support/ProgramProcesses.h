#pragma once

#include "EventLoop.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// The programs as the user runs them, each in a process of its own: the board simulator and
// the recorder where the test names their executables.

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whole records after the five header lines: "dd/mm/yyyy TAB hh:mm:ss TAB t,tt CR LF".
inline bool OnlyWholeRecords(const QByteArray& afterHeader) {
    static const QRegularExpression record(
        QStringLiteral("^(\\d\\d/\\d\\d/\\d{4}\\t\\d\\d:\\d\\d:\\d\\d\\t-?\\d+,\\d\\d\\r\\n)*$"));
    return record.match(QString::fromLatin1(afterHeader)).hasMatch();
}

inline int RecordCount(const QByteArray& afterHeader) {
    return static_cast<int>(afterHeader.count("\r\n"));
}

// What a sanitizer printed in a program's standard error, from its first report line; empty when
// it printed none.
inline QByteArray SanitizerReport(const QByteArray& errors) {
    static const QRegularExpression report(QStringLiteral(
        "ERROR: AddressSanitizer|runtime error:|WARNING: ThreadSanitizer|LeakSanitizer"));
    const QRegularExpressionMatch found = report.match(QString::fromLatin1(errors));
    if (!found.hasMatch())
        return {};
    const qsizetype lineStart = errors.lastIndexOf('\n', found.capturedStart()) + 1;
    return errors.mid(lineStart, 16000);
}

class ProgramProcess {
public:
    ProgramProcess(const QString& program, const QStringList& arguments,
                   const QString& notifySocket = {}) {
        process.setProgram(program);
        process.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANG"), QStringLiteral("fr_FR.UTF-8"));
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("NOTIFY_SOCKET"));
        if (!notifySocket.isEmpty())
            environment.insert(QStringLiteral("NOTIFY_SOCKET"), notifySocket);
        process.setProcessEnvironment(environment);
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { Output += process.readAllStandardOutput(); });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { Errors += process.readAllStandardError(); });
        process.start();
        process.waitForStarted();
    }
    // A program still running is asked to end, so that LeakSanitizer can still report at its
    // exit, and killed only if it does not. What a sanitizer printed fails the test.
    ~ProgramProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        }
        Errors += process.readAllStandardError();
        const QByteArray report = SanitizerReport(Errors);
        if (!report.isEmpty())
            ADD_FAILURE() << process.program().toStdString() << " "
                          << process.arguments().join(QLatin1Char(' ')).toStdString()
                          << "\nreported under a sanitizer:\n" << report.toStdString();
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    qint64 Pid() const { return process.processId(); }
    bool Running() const { return process.state() == QProcess::Running; }
    // Waits in the event loop, so that the output keeps being read.
    bool Finish(int timeoutMs = 5000) {
        return RunEventLoopUntil([this] { return process.state() == QProcess::NotRunning; },
                                 timeoutMs);
    }
    int ExitCode() const { return process.exitCode(); }
    bool Crashed() const { return process.exitStatus() == QProcess::CrashExit; }
    bool WaitForOutput(const QByteArray& text, int timeoutMs = 5000) {
        return RunEventLoopUntil([&] { return Output.contains(text); }, timeoutMs);
    }
    bool WaitForErrors(const QByteArray& text, int timeoutMs = 5000) {
        return RunEventLoopUntil([&] { return Errors.contains(text); }, timeoutMs);
    }

    QByteArray Output;
    QByteArray Errors;
    QProcess process;
};

#ifdef KORVANEL_SIMULATOR_EXE
// A simulated board reachable at `link`.
inline std::unique_ptr<ProgramProcess> StartBoard(const QString& link, QStringList more = {}) {
    auto board = std::make_unique<ProgramProcess>(
        QStringLiteral(KORVANEL_SIMULATOR_EXE),
        QStringList{QStringLiteral("--link"), link, QStringLiteral("--no-drift"),
                    QStringLiteral("--temperature"), QStringLiteral("22.5")} +
            more);
    board->WaitForOutput("Linked as");
    return board;
}

#endif

#ifdef KORVANEL_RECORDER_EXE
inline std::unique_ptr<ProgramProcess> StartRecorder(const QStringList& arguments,
                                                     const QString& notifySocket = {}) {
    return std::make_unique<ProgramProcess>(QStringLiteral(KORVANEL_RECORDER_EXE), arguments,
                                            notifySocket);
}
#endif

// The open descriptors of a process.
inline int OpenDescriptors(qint64 pid) {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                                .size());
}

// A process's own resident memory in kB: its anonymous pages (heap, stacks), not the pages of
// mapped files, which the kernel brings in and drops as it likes.
inline long ResidentKbOf(qint64 pid) {
    const QByteArray status = FileBytes(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf("RssAnon:");
    if (at < 0)
        return -1;
    return status.mid(at + 8, status.indexOf('\n', at) - at - 8).trimmed().split(' ')[0].toLong();
}
