#pragma once

#include <QDialog>

class QLabel;

// A window that shows one circuit picture at its natural size and nothing else.
class DiagramWindow : public QDialog {
    Q_OBJECT
public:
    DiagramWindow(const QString& caption, const QSize& pictureSize, QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
};
