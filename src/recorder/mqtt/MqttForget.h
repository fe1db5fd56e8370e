#pragma once

#include "MqttSettings.h"

#include <QString>
#include <QStringList>

// What clearing a room from its broker found and did: lines for standard output (each topic
// cleared, then a summary), or one line saying why nothing or not everything was cleared.
struct MqttForgetOutcome {
    bool Done = false;
    QStringList Cleared; // the topics emptied, in the order the broker gave them
    QStringList Lines;   // for standard output
    QString Error;       // for standard error; empty when Done
};

// Removes every retained message the room of `settings` left on its broker: its state topics
// under korvanel/ID/ and its Home Assistant discovery configs, so that Home Assistant drops the
// device. Nothing is removed while the room's recorder says it is online. Gives up after
// `timeoutMs` without the broker's answer.
MqttForgetOutcome ForgetMqttRoom(const MqttSettings& settings, int timeoutMs = 10000);
