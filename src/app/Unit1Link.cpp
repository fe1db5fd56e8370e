// The board link's handlers: the one-second poll and readout, the replies, a lost line.
#include "Captions.h"
#include "Clock.h"
#include "EComPort.h"
#include "ErrorCaptions.h"
#include "HandlerGuard.h"
#include "MessageSink.h"
#include "RegionalFormats.h"
#include "TComPort.h"
#include "Unit1.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <string>

void TForm1::Timer1Timer() {
    std::exception_ptr pollFailure;
    if (Link->Connected()) {
        ++ticksSinceReading;
        try {
            // Skipped while another request waits for its reply.
            if (Link->Poll())
                pollFailureReported = false;
        } catch (const std::exception&) {
            // A line that takes nothing fails at every tick: say it once, not every second.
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
    Link->Receive(count);
}

void TForm1::BoardAnswered(const ReplyEffects& effects) {
    if (effects.Temperature) {
        readingSinceOpening = true;
        ticksSinceReading = 0;
    }
    if (effects.TH)
        EditTH->setText(GeneralText(*effects.TH, Regional));
    if (effects.TL)
        EditTL->setText(GeneralText(*effects.TL, Regional));
    if (effects.WriteTHFailed)
        ShowError(QStringLiteral("Erreur de réception !"), ErrorCaption(ErrorBox::WriteTH));
    if (effects.WriteTLFailed)
        ShowError(QStringLiteral("Erreur de réception !"), ErrorCaption(ErrorBox::WriteTL));
}

void TForm1::LinkLost(const EComPort& error) {
    // The port is closed and tried again every two seconds; the chart and the log go on, and
    // the seconds without readings stay a gap.
    GroupBoxThermostat->setEnabled(false);
    showReadoutFreshness();
    ShowStandardError(std::runtime_error(
        std::string(error.what()) +
        "\nLiaison perdue : le port est rouvert toutes les 2 s jusqu'au retour de la carte ; "
        "« Fermer Port COM » arrête les essais."));
}

void TForm1::LinkBack() {
    pollFailureReported = false;
    readingSinceOpening = false;
    ticksSinceReading = 0;
    GroupBoxThermostat->setEnabled(true);
    // Asked at once rather than up to a second later.
    Link->Poll();
}
