/*
 * Gives DiagramWindow the caption, SVG resource and natural size of one circuit picture.
 */
#include "Unit2.h"

// Null at start; the constructor does not set it.
TForm2shema1* Form2shema1 = nullptr;

TForm2shema1::TForm2shema1(QWidget* parent)
    : DiagramWindow(QStringLiteral("Schéma électrique 1 (sans afficheur LCD)"),
                    QStringLiteral(":/diagrams/schema1.svg"), QSize(928, 524), parent) {
    setObjectName(QStringLiteral("Form2shema1"));
}
