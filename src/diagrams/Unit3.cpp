/*
 * Hands DiagramWindow the caption, SVG resource and 927 x 595 natural size of another circuit
 * picture.
 */
#include "Unit3.h"

TForm3schema2* Form3schema2 = nullptr;

TForm3schema2::TForm3schema2(QWidget* parent)
    : DiagramWindow(QStringLiteral("Schéma électrique 2 (avec afficheur LCD)"),
                    QStringLiteral(":/diagrams/schema2.svg"), QSize(927, 595), parent) {
    setObjectName(QStringLiteral("Form3schema2"));
}
