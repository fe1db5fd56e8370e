// The recorder's rules on driven time over a fake line: silence and its return, a replugged
// adapter, the thresholds' refresh. Minutes pass in milliseconds.
#include "DrivenTime.h"
#include "FakeSerialDevice.h"
#include "Recorder.h"
#include "TemperatureCodec.h"
#include "TestSeams.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Checks how a Recorder reacts to silence, to a lost port and to passing minutes, over a fake line
// and a time that the test itself advances. SetUp() wires the recorder's signals to the members
// below. run() then alternates between advancing the time and answering the requests found in
// line.Written, and the tests compare the messages and counters with the time that went by. The
// clock stays at 10:00 throughout, so the durations told come from `time`, not from it.
class RecorderDrivenTest : public testing::Test {
protected:
    void SetUp() override {
        RecorderSettings settings{QStringLiteral("carte"),
                                  dir.filePath(QStringLiteral("salon.txt")), 60.0};
        recorder =
            std::make_unique<Recorder>(settings, clock, FrenchSettings(), time, line.Factory());
        // Connected before Start(), so that what is emitted while starting is kept too.
        QObject::connect(recorder.get(), &Recorder::Said, [this](const QString& l) { said << l; });
        QObject::connect(recorder.get(), &Recorder::AnswersChanged,
                         [this](bool up) { changes.push_back(up); });
        QObject::connect(recorder.get(), &Recorder::Thresholds,
                         [this](double, double) { ++thresholdReads; });
        ASSERT_FALSE(recorder->Start());
    }
    // Runs for `seconds`, the board answering every request 20 ms after it, or not at all.
    void run(int seconds, bool answering) {
        // Ten steps of 100 ms make a second. Each answer adds 30 ms, so an answering run lasts a
        // little longer than `seconds`, a silent one exactly that.
        for (int s = 0; s < seconds * 10; ++s) {
            time.Advance(100ms);
            if (!answering) {
                // Passes over the requests of the silence, so that a later answering run replies
                // to new ones only.
                answered = line.Written.size();
                continue;
            }
            // A request is three bytes: with 6 written and 3 answered, one reply is due. The size
            // is read again each time round, since advancing the time can bring out another
            // request.
            while (answered + 3 <= line.Written.size()) {
                answered += 3;
                TTempBits bits{};
                TemperatureToBits(21.5, bits);
                const auto reply = PackBits(bits);
                time.Advance(20ms);
                line.Arrive({reply[0], reply[1]});
                time.Advance(10ms);
            }
        }
    }
    int count(const QString& part) const {
        return static_cast<int>(std::count_if(said.begin(), said.end(),
                                              [&](const QString& l) { return l.contains(part); }));
    }

    QTemporaryDir dir;
    FakeLine line;
    DrivenTime time;
    FixedClock clock{QDate(2026, 12, 17), QTime(10, 0)};
    std::size_t answered = 0;
    QStringList said;
    std::vector<bool> changes;
    int thresholdReads = 0;
    // Declared last, hence destroyed first, while the line, the time and the lists its signals
    // fill still exist.
    std::unique_ptr<Recorder> recorder;
};

TEST_F(RecorderDrivenTest, SilenceIsSaidOnceWithTheTimeItLasted) {
    run(3, true);
    EXPECT_TRUE(recorder->BoardAnswers());
    run(20, false);
    EXPECT_EQ(count(QStringLiteral("la carte ne répond plus sur carte")), 1)
        << said.join('\n').toStdString();
    EXPECT_FALSE(recorder->BoardAnswers());
    run(3, true);
    // From the first request left unanswered to the reading that ended the silence.
    const QStringList back = said.filter(QStringLiteral("répond de nouveau"));
    ASSERT_EQ(back.size(), 1) << said.join('\n').toStdString();
    // The tenths are left open, as they depend on when the requests fell.
    EXPECT_TRUE(back[0].contains(QStringLiteral("après 20,"))) << back[0].toStdString();
    EXPECT_EQ(changes, (std::vector<bool>{false, true, false, true}))
        << "down until the first reading";
}

TEST_F(RecorderDrivenTest, AnAdapterPulledAndPluggedBackIsSaidWithItsAbsence) {
    run(3, true);
    // Pulled: the line hangs up, and the device cannot be set up until it is back.
    line.HungUp = true;
    line.RefuseLine = true;
    line.Notify();
    EXPECT_EQ(count(QStringLiteral("liaison perdue avec carte")), 1);
    EXPECT_TRUE(said.back().endsWith(QStringLiteral("Nouvel essai toutes les 2 s.")));
    EXPECT_FALSE(recorder->PortOpen());
    run(7, false);
    line.HungUp = false;
    line.RefuseLine = false;
    run(3, true);
    const QStringList back = said.filter(QStringLiteral("liaison rétablie avec carte"));
    ASSERT_EQ(back.size(), 1) << said.join('\n').toStdString();
    // Lost at 0 s, tried in vain at 2, 4 and 6 s; the adapter is back at 7 s, so the try at 8 s
    // succeeds.
    EXPECT_TRUE(back[0].contains(QStringLiteral("après 8,0 s"))) << back[0].toStdString();
    EXPECT_TRUE(recorder->BoardAnswers());
}

TEST_F(RecorderDrivenTest, TheThresholdsAreReadAtTheStartThenEveryTenMinutes) {
    run(25 * 60, true);
    // The DS1620's "read TH" command, at 0, 10 and 20 minutes.
    int readTH = 0;
    // Steps by whole requests, so that only their first byte, the command, is compared.
    for (std::size_t k = 0; k + 3 <= line.Written.size(); k += 3)
        readTH += line.Written[k] == 0xA1;
    EXPECT_EQ(readTH, 3);
    EXPECT_GE(thresholdReads, 3) << "each read told once both are known";
    EXPECT_EQ(recorder->Counters.Ticks, 25u);
}

} // namespace
