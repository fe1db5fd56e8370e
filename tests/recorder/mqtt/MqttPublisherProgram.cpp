/*
 * Publishes fixed values for one board until the process is ended from outside. Link and
 * thresholds are given once, the temperature at once and then each second.
 */
#include "MqttPublisher.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

// A process that publishes one board as the recorder would, so that a test can kill it.
// Arguments: PORT ID [USER PASSWORD_FILE].
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The program name counts as one, so a user without a password file ends here with code 2.
    if (arguments.size() != 3 && arguments.size() != 5)
        return 2;
    MqttSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = static_cast<quint16>(arguments[1].toUInt());
    settings.ClientId = arguments[2];
    settings.PortName = QStringLiteral("/dev/ttyUSB0");
    settings.PeriodSeconds = 1;
    if (arguments.size() == 5) {
        settings.User = arguments[3];
        settings.PasswordFile = arguments[4];
    }
    MqttPublisher publisher(settings);
    // Set before Start() so that early lines are reported too.
    publisher.Report = [](const QString& line) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    };
    publisher.Start();
    publisher.PublishLink(true);
    publisher.PublishThresholds(25, 18);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { publisher.PublishTemperature(22.5); });
    tick.start(1000);
    // Sent now, so a test need not wait for the first tick.
    publisher.PublishTemperature(22.5);
    return app.exec();
}
