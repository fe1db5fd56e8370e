// The board link's handlers: the one-second poll and readout, the requests and their replies.
#include "Captions.h"
#include "Clock.h"
#include "ErrorCaptions.h"
#include "MessageSink.h"
#include "RegionalFormats.h"
#include "TComPort.h"
#include "Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <array>
#include <chrono>
#include <exception>
#include <vector>

void TForm1::sendFrame(const TRequestFrame& frame) {
    try {
        ComPort1->Write(frame.data(), static_cast<int>(frame.size()));
    } catch (...) {
        // Nothing is awaited from a frame that did not go out, and the requests behind it
        // would only meet the same failure.
        Board.ClearFlags();
        Board.DropHeldByte();
        armReplyTimer();
        throw;
    }
    armReplyTimer();
}

void TForm1::RequestTH() {
    if (const TRequestFrame* frame = Board.ReadTHRequest())
        sendFrame(*frame);
}

void TForm1::RequestTL() {
    if (const TRequestFrame* frame = Board.ReadTLRequest())
        sendFrame(*frame);
}

void TForm1::Timer1Timer() {
    std::exception_ptr pollFailure;
    if (ComPort1->Connected()) {
        ++ticksSinceReading;
        try {
            // Skipped while another request waits for its reply.
            if (const TRequestFrame* frame = Board.ReadTemperatureRequest()) {
                sendFrame(*frame);
                pollFailureReported = false;
            }
        } catch (const std::exception&) {
            // A lost line fails at every tick: say it once, not every second.
            if (!pollFailureReported) {
                pollFailureReported = true;
                pollFailure = std::current_exception();
            }
        }
    }
    SetCaption(Label6temp, FixedText(Board.LastTemperature, 1, Regional) + QStringLiteral(" °C ") +
                               Board.ReceptionMark);
    showReadoutFreshness();
    SetCaption(Label7time, TimeText(clock.CurrentTime(), Regional));
    SetCaption(Label7date, DateText(clock.CurrentDate(), Regional));
    // Reported after the refresh: the clock goes on whatever became of the poll.
    if (pollFailure)
        std::rethrow_exception(pollFailure);
}

bool TForm1::ReadoutIsFresh() const {
    return ComPort1->Connected() && readingSinceOpening && ticksSinceReading <= StaleAfterPolls;
}

void TForm1::showReadoutFreshness() {
    // A value nobody measured, or measured too long ago, keeps its text but shows greyed.
    QPalette palette = Label6temp->palette();
    palette.setColor(QPalette::WindowText, ReadoutIsFresh() ? ReadoutColor : StaleReadoutColor);
    Label6temp->setPalette(palette);
}

void TForm1::ComPort1RxChar(QObject*, int count) {
    std::optional<ReplyEffects> effects;
    try {
        // A reply is two bytes: no allocation for the usual notification.
        std::array<std::uint8_t, 16> small;
        std::vector<std::uint8_t> large;
        std::uint8_t* buffer = small.data();
        if (count > static_cast<int>(small.size())) {
            large.resize(static_cast<std::size_t>(count));
            buffer = large.data();
        }
        const int received = ComPort1->Read(buffer, count);
        effects = Board.Interpret(std::span(buffer, static_cast<std::size_t>(received)));
    } catch (const std::exception&) {
        // The flags stay set: the next reply is read under them.
        ShowError(QStringLiteral("Erreur de réception !"), ErrorCaption(ErrorBox::Reception));
        armReplyTimer();
        return;
    }
    answerRequest(effects);
}

void TForm1::replyDue() {
    answerRequest(Board.Interpret({}));
}

void TForm1::answerRequest(const std::optional<ReplyEffects>& effects) {
    if (effects) {
        if (effects->Temperature) {
            readingSinceOpening = true;
            ticksSinceReading = 0;
        }
        if (effects->TH)
            EditTH->setText(GeneralText(*effects->TH, Regional));
        if (effects->TL)
            EditTL->setText(GeneralText(*effects->TL, Regional));
        if (effects->WriteTHFailed)
            ShowError(QStringLiteral("Erreur de réception !"), ErrorCaption(ErrorBox::WriteTH));
        if (effects->WriteTLFailed)
            ShowError(QStringLiteral("Erreur de réception !"), ErrorCaption(ErrorBox::WriteTL));
        Board.ClearFlags();
        // A threshold request that waited for the line goes out now.
        if (ComPort1->Connected())
            if (const TRequestFrame* next = Board.NextRequest())
                sendFrame(*next);
    }
    armReplyTimer();
}

void TForm1::armReplyTimer() {
    const std::optional<BoardProtocol::TimePoint> due = Board.Due();
    if (!due) {
        replyTimer->stop();
        return;
    }
    if (replyTimer->isActive() && due == replyTimerDue)
        return;
    replyTimerDue = due;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Board.Now());
    replyTimer->start(std::max(wait, std::chrono::milliseconds(0)));
}
