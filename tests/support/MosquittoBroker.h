#pragma once

#include "EventLoop.h"
#include "FreePort.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <unistd.h>

// Debian's mosquitto on 127.0.0.1 and a free port, for one test. It keeps nothing on disk, so a
// restart forgets every retained message. Stopped when destroyed.
class MosquittoBroker {
public:
    // With a user, the broker takes only that user and password.
    explicit MosquittoBroker(quint16 port = 0, QString user = {}, QString password = {})
        : port(port ? port : FreeLoopbackPort()), user(std::move(user)),
          password(std::move(password)) {}
    ~MosquittoBroker() { Stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    static QString Program() {
        return QStandardPaths::findExecutable(
            QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    // Lines added to the broker's configuration, such as an access list; in the broker's folder.
    QString ExtraConfig;
    QString FilePath(const QString& name) const { return folder.filePath(name); }

    // Starts it and waits until it takes connections.
    bool Start() {
        if (Program().isEmpty() || !folder.isValid())
            return false;
        QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\n"
                                        "log_dest stderr\nlog_type error\nlog_type warning\n")
                             .arg(port);
        // Run as root, it would become the "mosquitto" user, which cannot read our folder.
        if (::geteuid() == 0)
            config += QStringLiteral("user root\n");
        if (user.isEmpty()) {
            config += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString passwords = folder.filePath(QStringLiteral("passwords"));
            if (QProcess::execute(
                    QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), QStringLiteral("-c"), passwords, user, password}) != 0)
                return false;
            config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
        }
        config += ExtraConfig;
        const QString path = folder.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();
        process.setProgram(Program());
        process.setArguments({QStringLiteral("-c"), path});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted())
            return false;
        return RunEventLoopUntil(
            [this] { return process.state() == QProcess::Running && LoopbackAccepts(port); },
            10000);
    }

    void Stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    quint16 Port() const { return port; }
    bool Running() const { return process.state() == QProcess::Running; }

private:
    quint16 port;
    QString user;
    QString password;
    QTemporaryDir folder;
    QProcess process;
};
