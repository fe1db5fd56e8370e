#pragma once

#include "Clock.h"
#include "EventLoop.h"
#include "MessageSink.h"
#include "RegionalSettings.h"
#include "SaveDialog.h"

#include <QByteArrayView>
#include <QLocale>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// Records every box instead of showing it; installed for the recorder's lifetime.
class MessageRecorder final : public MessageSink {
public:
    struct Box {
        bool Standard; // the standard error display rather than ShowError
        QString Text;
        QString Caption;
        bool operator==(const Box&) const = default;
    };

    MessageRecorder() { MessageSink::Install(this); }
    ~MessageRecorder() override { MessageSink::Install(nullptr); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void ShowError(const QString& text, const QString& caption) override {
        open({false, text, caption});
    }
    void ShowStandardError(const QString& text, const QString& caption) override {
        open({true, text, caption});
    }

    void ShowLasting(const QString& key, const QString& text, const QString& caption) override {
        if (LastingOpen.contains(key))
            return;
        LastingOpen.insert(key);
        Boxes.push_back({true, text, caption});
    }
    void CloseLasting(const QString& key) override { LastingOpen.remove(key); }

    std::vector<Box> Boxes;
    // The keys of the state boxes open now.
    QSet<QString> LastingOpen;
    // Runs while a box is "open", e.g. to spin a nested event loop as a real box would.
    std::function<void()> WhileOpen;
    // When set, each box runs a real nested event loop this long before it is "pressed OK",
    // as a modal box left open by a person does.
    int NestedLoopMs = 0;
    // When set with NestedLoopMs, the person presses OK as soon as this holds.
    std::function<bool()> PressOkWhen;
    // Boxes open at this moment.
    int OpenNow = 0;

private:
    void open(Box box) {
        Boxes.push_back(std::move(box));
        ++OpenNow;
        if (WhileOpen)
            WhileOpen();
        if (NestedLoopMs > 0 && PressOkWhen)
            RunEventLoopUntil(PressOkWhen, NestedLoopMs);
        else if (NestedLoopMs > 0)
            RunEventLoop(NestedLoopMs);
        --OpenNow;
    }
};

class FixedClock final : public Clock {
public:
    FixedClock(QDate date, QTime time) : Date(date), Time(time) {}
    QDate CurrentDate() const override { return Date; }
    QTime CurrentTime() const override { return Time; }
    QDate Date;
    QTime Time;
};

// Answers the file-save dialog instead of showing it; installed for the answerer's lifetime.
class FileAnswer final : public FileChooser {
public:
    FileAnswer() { FileChooser::Install(this); }
    ~FileAnswer() override { FileChooser::Install(nullptr); }
    FileAnswer(const FileAnswer&) = delete;
    FileAnswer& operator=(const FileAnswer&) = delete;

    std::optional<QString> ChooseSaveFile(QWidget*, const QString& startPath) override {
        Offered.push_back(startPath);
        return Answer;
    }

    // nullopt: the user cancels.
    std::optional<QString> Answer;
    // The path each showing started from.
    std::vector<QString> Offered;
};

// Regional settings of two regions, made on first use: their name lists come from Qt's data.
inline const RegionalSettings& FrenchSettings() {
    static const RegionalSettings settings =
        RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR")));
    return settings;
}
inline const RegionalSettings& AmericanSettings() {
    static const RegionalSettings settings =
        RegionalSettings::FromLocale(QLocale(QStringLiteral("en_US")));
    return settings;
}

// The settings a test names: "C" the defaults, "system" the machine's, "designator-first" a
// twelve-hour clock whose own words come before the hour, anything else a Qt locale's.
inline RegionalSettings SettingsNamed(const char* name) {
    const QByteArrayView named(name);
    if (named == "C")
        return RegionalSettings::Defaults();
    if (named == "system")
        return RegionalSettings::FromSystem();
    if (named == "designator-first") {
        RegionalSettings s = FrenchSettings();
        s.TwelveHourClock = true;
        s.DesignatorFirst = true;
        s.MorningDesignator = QStringLiteral("matin");
        s.AfternoonDesignator = QStringLiteral("après-midi");
        return s;
    }
    return RegionalSettings::FromLocale(QLocale(QString::fromLatin1(name)));
}
