#pragma once

#include <QLabel>

// Labels grow with their text, as the layout's auto-sized labels do.
inline void setCaption(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}
