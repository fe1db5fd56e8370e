// The thermostat's handlers: reading and writing TH and TL.
#include "ErrorBoxes.h"
#include "MessageSink.h"
#include "RegionalFormats.h"
#include "ThresholdCheck.h"
#include "Unit1.h"

#include <QLineEdit>

void TForm1::ButtonReadTHClick() {
    Link->RequestTH();
}

void TForm1::ButtonReadTLClick() {
    Link->RequestTL();
}

void TForm1::ButtonWriteTHClick() {
    writeThreshold(Threshold::TH);
}

void TForm1::ButtonWriteTLClick() {
    writeThreshold(Threshold::TL);
}

void TForm1::writeThreshold(Threshold which) {
    const bool th = which == Threshold::TH;
    QLineEdit* edit = th ? EditTH : EditTL;
    const auto readBack = [this, th] { th ? Link->RequestTH() : Link->RequestTL(); };
    const double old = th ? Board.ThresholdTH : Board.ThresholdTL;
    try {
        const ThresholdCheck check = CheckThreshold(
            which, edit->text(), th ? Board.ThresholdTL : Board.ThresholdTH, Regional);
        if (check.Accepted()) {
            // Goes out now, or once the reply on the line has come; the value is the board's
            // threshold from now on.
            th ? Link->WriteTH(check.Value) : Link->WriteTL(check.Value);
            return;
        }
        if (check.Rejected()) {
            ShowError(check.Message().Text, ThresholdCaption(which, check.Verdict));
            edit->setText(GeneralText(old, Regional));
            readBack();
            return;
        }
    } catch (const std::exception&) {
        // Any failure on the way, the send included, ends like a text that is not a number.
    }
    ShowError(ThresholdMessageFor(which, ThresholdVerdict::NotANumber).Text,
              ThresholdCaption(which, ThresholdVerdict::NotANumber));
    readBack();
}
