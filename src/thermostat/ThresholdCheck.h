#pragma once

#include "RegionalSettings.h"

#include <QString>

enum class Threshold { TH, TL };

enum class ThresholdVerdict {
    Accepted,
    OutOfRange,  // below -55 or above +125 °C
    NotHalfStep, // not a whole multiple of 0.5 °C
    OutOfOrder,  // TL would not be strictly below TH
    NotANumber,  // the text does not convert: "Valeur non valide !"
};

// The box's caption is the window's own (ThresholdCaption in app/).
struct ThresholdMessage {
    QString Text;
};

// The text of the box for a refused entry. Empty for Accepted.
ThresholdMessage ThresholdMessageFor(Threshold which, ThresholdVerdict verdict);

struct ThresholdCheck {
    Threshold Which = Threshold::TH;
    ThresholdVerdict Verdict = ThresholdVerdict::NotANumber;
    double Value = 0.0; // the entered value; meaningless when NotANumber

    bool Accepted() const { return Verdict == ThresholdVerdict::Accepted; }
    // A refused value (range, step, order): the edit box goes back to the old value. A text that
    // is not a number is left as typed until the read-back answers.
    bool Rejected() const { return !Accepted() && Verdict != ThresholdVerdict::NotANumber; }
    ThresholdMessage Message() const { return ThresholdMessageFor(Which, Verdict); }
};

// Checks an entered threshold in the order text, range, step, order; the first that fails
// decides. The order is checked against the other threshold's last known value, never the text
// of its edit box: TH must be strictly above ThresholdTL, TL strictly below ThresholdTH.
ThresholdCheck CheckThreshold(Threshold which, const QString& text, double otherThreshold,
                              const RegionalSettings& settings);

inline ThresholdCheck CheckTH(const QString& text, double thresholdTL,
                              const RegionalSettings& settings) {
    return CheckThreshold(Threshold::TH, text, thresholdTL, settings);
}

inline ThresholdCheck CheckTL(const QString& text, double thresholdTH,
                              const RegionalSettings& settings) {
    return CheckThreshold(Threshold::TL, text, thresholdTH, settings);
}
