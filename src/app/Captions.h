#pragma once

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>

// Labels grow with their text, as the layout's auto-sized labels do, but never past their own
// space: a label in a group box stops at the box's edge, and a label given a width stops
// there. A text too long for it is cut short with an ellipsis and shown whole as a tooltip,
// so that no value can lie over a control and take its clicks.
inline void SetCaption(QLabel* label, const QString& text, int maxWidth = 0) {
    if (const auto* box = qobject_cast<const QGroupBox*>(label->parentWidget())) {
        const int inBox = box->width() - label->x() - 4;
        maxWidth = maxWidth > 0 ? std::min(maxWidth, inBox) : inBox;
    }
    const QFontMetrics metrics(label->font());
    if (maxWidth > 0 && metrics.horizontalAdvance(text) > maxWidth) {
        label->setText(metrics.elidedText(text, Qt::ElideRight, maxWidth));
        label->setToolTip(text);
        label->adjustSize();
        label->resize(std::min(label->width(), maxWidth), label->height());
        return;
    }
    label->setText(text);
    label->setToolTip(QString());
    label->adjustSize();
}
