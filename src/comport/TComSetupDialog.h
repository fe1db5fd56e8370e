#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QPushButton;
class TComPort;

// The "Setup" dialog of a port: "OK" applies the six choices to it, anything else changes
// nothing.
class TComSetupDialog : public QDialog {
    Q_OBJECT
public:
    // ports: device paths, in any order.
    TComSetupDialog(TComPort& port, QStringList ports, QWidget* parent = nullptr);

    // The ports present, as device paths. Replaceable so that tests decide what is present.
    static std::function<QStringList()> ListPorts;
    // Throws EComPort "Registry error" when the system's list of ttys cannot be read.
    static QStringList SystemPorts();

    QComboBox* PortBox() const { return portBox; }
    QComboBox* BaudRateBox() const { return baudRateBox; }
    QComboBox* DataBitsBox() const { return dataBitsBox; }
    QComboBox* StopBitsBox() const { return stopBitsBox; }
    QComboBox* ParityBox() const { return parityBox; }
    QComboBox* FlowControlBox() const { return flowControlBox; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();

    TComPort& port;
    QComboBox* portBox;
    QComboBox* baudRateBox;
    QComboBox* dataBitsBox;
    QComboBox* stopBitsBox;
    QComboBox* parityBox;
    QComboBox* flowControlBox;
    QPushButton* okButton;
    QPushButton* cancelButton;
};
