#pragma once

#include "ErrorCaptions.h"
#include "LogError.h"
#include "ThresholdCheck.h"

#include <QString>

// The captions of the boxes for what the lower layers report: they only say what went wrong,
// the window numbers its boxes.

// "Erreur 15" when the log could not be opened, "Erreur 16" when a record could not be written.
inline QString LogErrorCaption(const LogError& error) {
    return ErrorCaption(error.Step == LogStep::Write ? ErrorBox::LogWrite : ErrorBox::LogOpen);
}

// "Erreur 07" to "Erreur 10" for TH, "Erreur 11" to "Erreur 14" for TL; empty for Accepted.
inline QString ThresholdCaption(Threshold which, ThresholdVerdict verdict) {
    const bool th = which == Threshold::TH;
    switch (verdict) {
    case ThresholdVerdict::Accepted:
        break;
    case ThresholdVerdict::OutOfRange:
        return ErrorCaption(th ? ErrorBox::THRange : ErrorBox::TLRange);
    case ThresholdVerdict::NotHalfStep:
        return ErrorCaption(th ? ErrorBox::THStep : ErrorBox::TLStep);
    case ThresholdVerdict::OutOfOrder:
        return ErrorCaption(th ? ErrorBox::THOrder : ErrorBox::TLOrder);
    case ThresholdVerdict::NotANumber:
        return ErrorCaption(th ? ErrorBox::THNotANumber : ErrorBox::TLNotANumber);
    }
    return {};
}
