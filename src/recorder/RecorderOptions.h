#pragma once

#include "MqttSettings.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

// What the recorder was asked to do on its command line.
struct RecorderOptions {
    QString Port;        // as typed: COMn, a name under /dev, or a path
    QString Output;      // the log file, or the pattern of the daily files
    double Period = 60;  // seconds between two records
    bool Daily = false;  // one file per local day
    bool Sync = true;    // each record reaches the storage before the next tick
    QString MetricsHost; // empty: no metrics
    quint16 MetricsPort = 0;
    // The user's alert bounds, served as metrics for the range alert; none: no range alert.
    std::optional<double> AlertLow;
    std::optional<double> AlertHigh;
    bool Diagnostic = false; // look at the port and say what is wrong with it, then stop
    // The room's name, where a person reads it (Home Assistant, metrics, the service's status).
    QString Room;
    // The log's regional formats; none: the system's.
    std::optional<QLocale> Regional;
    // Clear what this room left on its broker, then stop.
    bool MqttForget = false;
    // Publishing to an MQTT broker, when one is named; Host empty: none.
    MqttSettings Mqtt;
};

// The outcome of reading the command line: either options to run with, or an exit status with
// what to print first (the help, the version, or one line saying what is wrong).
struct CommandLineOutcome {
    std::optional<RecorderOptions> Options;
    int ExitCode = 0;
    QString StandardOutput;
    QString StandardError;
};

inline constexpr int UsageExitCode = 2;
inline constexpr int FatalExitCode = 1;
// Every backup name of an existing file is taken: restarting cannot help, the service manager
// is told not to try (RestartPreventExitStatus=).
inline constexpr int BackupsExhaustedExitCode = 3;
inline constexpr double MaxPeriodSeconds = 86400;
inline constexpr int MaxRoomLength = 64;

// `arguments` includes the program name; `credentials` is where the service manager put the
// recorder's secrets ($CREDENTIALS_DIRECTORY), empty when it put none. Looks at nothing on disk
// but the port's path, which must not be a folder, and whether a credential is there: the files
// the options name are read by the outputs that need them.
CommandLineOutcome ParseRecorderCommandLine(const QStringList& arguments,
                                            const QString& credentials = {});

// A temperature as typed: decimals with a point or a comma, a sign, from -100 to 200 °C.
std::optional<double> ParseCelsius(const QString& text);

// A period as typed: decimals with a point or a comma, at least 1 s, at most a day.
std::optional<double> ParsePeriod(const QString& text);

// A room's name: 1 to MaxRoomLength characters, not only blanks, without '/' (it names a
// folder) nor control or format characters.
bool IsValidRoomName(const QString& name);

QString RecorderHelpText();

// A wrong command line as it is said: the program's name, `what`, and where to find the help.
QString RecorderUsageErrorText(const QString& what);
