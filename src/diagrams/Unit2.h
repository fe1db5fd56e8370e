#pragma once

#include "DiagramWindow.h"

// Circuit diagram 1: the board without display.
class TForm2shema1 : public DiagramWindow {
    Q_OBJECT
public:
    explicit TForm2shema1(QWidget* parent = nullptr);
};

extern TForm2shema1* Form2shema1;
