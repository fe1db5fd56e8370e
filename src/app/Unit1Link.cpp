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

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

void TForm1::Timer1Timer() {
    // The poll, then the readout, clock and date as its follower.
    Link->PollStep();
}

void TForm1::ShowReadout() {
    SetCaption(Label6temp, FixedText(Board.LastTemperature, 1, Regional) + QStringLiteral(" °C ") +
                               Board.ReceptionMark);
    showReadoutFreshness();
    SetCaption(Label7time, TimeText(clock.CurrentTime(), Regional));
    SetCaption(Label7date, DateText(clock.CurrentDate(), Regional));
}

bool TForm1::ReadoutIsFresh() const {
    return Link->BoardAnswers();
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
    // The port is closed and tried again; the chart and the log go on, and the seconds without
    // readings stay a gap. One box stands for the loss until the board is back.
    GroupBoxThermostat->setEnabled(false);
    showReadoutFreshness();
    ShowLastingBox(LostLineBox,
                   QString::fromUtf8(error.what()) +
                       QStringLiteral("\nLiaison perdue : le port est rouvert toutes les %1 s "
                                      "jusqu'au retour de la carte ; « Fermer Port COM » arrête "
                                      "les essais.")
                           .arg(Link->RetrySecondsText()),
                   QCoreApplication::applicationName());
}

void TForm1::LinkBack() {
    CloseLastingBox(LostLineBox);
    GroupBoxThermostat->setEnabled(true);
}
