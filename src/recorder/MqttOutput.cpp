/*
 * Checks the files named in the MQTT settings, then starts a publisher and hands it each value the
 * recorder reports. Prepare must have returned nullopt before any event method is called, because
 * the publisher does not exist until then.
 */
#include "MqttOutput.h"

#include "RecorderOptions.h"

#include <QFileInfo>

// Stops at the first problem, the password file before the CA file. The exit codes differ:
// FatalExitCode for the password, UsageExitCode for the CA.
std::optional<OutputRefusal> MqttFilesRefusal(const MqttSettings& settings) {
    const QString program = QStringLiteral("korvanel-enregistreur : ");
    if (!settings.PasswordFile.isEmpty()) {
        QString why;
        // Read only to learn whether it can be; the password itself is not kept here.
        if (!ReadMqttPassword(settings.PasswordFile, &why))
            return OutputRefusal{FatalExitCode, {}, program + why + u'\n'};
    }
    if (settings.CaFile.isEmpty())
        return std::nullopt;
    QString why;
    // Readability comes first, so that a permission problem is not reported as a bad certificate.
    if (!QFileInfo(settings.CaFile).isReadable())
        why = QStringLiteral("autorité de certification illisible « %1 »").arg(settings.CaFile);
    else if (!CaFileParses(settings.CaFile))
        why = QStringLiteral("autorité de certification inutilisable « %1 » : aucun certificat "
                             "PEM lisible dans ce fichier")
                  .arg(settings.CaFile);
    if (why.isEmpty())
        return std::nullopt;
    // Named on the command line: said as the command line's errors are.
    return OutputRefusal{UsageExitCode, {}, RecorderUsageErrorText(why)};
}

MqttOutput::MqttOutput(MqttSettings settings, std::function<void(const QString&)> say)
    : settings(std::move(settings)), say(std::move(say)) {}

std::optional<OutputRefusal> MqttOutput::Prepare() {
    if (std::optional<OutputRefusal> refusal = MqttFilesRefusal(settings))
        return refusal;
    // The broker never holds the recording back: publishing only hands the value over.
    publisher = std::make_unique<MqttPublisher>(settings);
    // Set before Start, so that the publisher's first news already has somewhere to go.
    publisher->Report = say;
    publisher->Start();
    return std::nullopt;
}

void MqttOutput::Temperature(double mean) {
    publisher->PublishTemperature(mean);
}

void MqttOutput::AnswersChanged(bool answers, const RecorderCounters&) {
    publisher->PublishLink(answers);
}

void MqttOutput::Thresholds(double th, double tl) {
    publisher->PublishThresholds(th, tl);
}
