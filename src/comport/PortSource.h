#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// One entry of the "Port" list: what it shows, and the path it stands for.
struct PortChoice {
    QString Label;
    QString Path;
    bool operator==(const PortChoice&) const = default;
};

// Where the "Setup" dialog takes its ports from. The port knows nothing of the system's ports;
// whoever shows the dialog does.
struct PortSource {
    // The entries in the order shown, asked again whenever a port may have come or gone.
    // Throws EComPort when the system's list cannot be read.
    std::function<QList<PortChoice>()> List = [] { return QList<PortChoice>{}; };
    // Folders whose changes may mean that a port came or went; each is watched once it exists.
    QStringList Folders;
};
