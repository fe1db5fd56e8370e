#pragma once

#include "DiagramWindow.h"

// Circuit diagram 2: the board with an LCD module and two push-buttons.
class TForm3schema2 : public DiagramWindow {
    Q_OBJECT
public:
    explicit TForm3schema2(QWidget* parent = nullptr);
};

extern TForm3schema2* Form3schema2;
