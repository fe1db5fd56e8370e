#pragma once

#include "UniqueFd.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <arpa/inet.h>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The metrics page as a client reads it, over loopback.

// A connection to 127.0.0.1:port, or to [::1]:port; invalid when refused.
inline UniqueFd ConnectLoopback(quint16 port, bool ipv6 = false) {
    UniqueFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return fd;
    int connected = -1;
    if (ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        connected = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (connected != 0)
        fd.Reset();
    return fd;
}

// GET /metrics, the reply whole (headers and body); empty when nothing answers.
inline QByteArray Scrape(quint16 port, bool ipv6 = false) {
    const UniqueFd fd = ConnectLoopback(port, ipv6);
    QByteArray reply;
    if (!fd.Valid())
        return reply;
    const QByteArray request = "GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (::write(fd.Get(), request.constData(), static_cast<size_t>(request.size())) ==
        request.size()) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd.Get(), buffer, sizeof buffer)) > 0)
            reply.append(buffer, n);
    }
    return reply;
}

inline QByteArray PageBody(const QByteArray& reply) {
    const qsizetype at = reply.indexOf("\r\n\r\n");
    return at < 0 ? QByteArray() : reply.mid(at + 4);
}

// The value of the first sample of `name` on the page, NaN when there is none.
inline double SampleValue(const QByteArray& page, const QByteArray& name) {
    for (const QByteArray& line : page.split('\n')) {
        if (line.startsWith(name + '{') || line.startsWith(name + ' ')) {
            bool ok = false;
            const double value = line.mid(line.lastIndexOf(' ') + 1).trimmed().toDouble(&ok);
            return ok ? value : std::numeric_limits<double>::quiet_NaN();
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// One sample's value as a scrape finds it now; NaN when nothing answers or it is not served.
inline double ScrapedValue(quint16 port, const QByteArray& name) {
    return SampleValue(PageBody(Scrape(port)), name);
}

struct PromtoolVerdict {
    bool Missing = false;
    bool Passed = false;
    QByteArray Output;
};

// `promtool check metrics`, Prometheus' own linter, on a page body.
inline PromtoolVerdict PromtoolCheck(const QByteArray& body) {
    PromtoolVerdict verdict;
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty()) {
        verdict.Missing = true;
        return verdict;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    process.write(body);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    verdict.Output = process.readAll();
    verdict.Passed = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                     verdict.Output.trimmed().isEmpty();
    return verdict;
}
