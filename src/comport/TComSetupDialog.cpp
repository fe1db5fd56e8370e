#include "TComSetupDialog.h"

#include "EComPort.h"
#include "TComPort.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>

namespace {

enum FlowChoice { flowHardware, flowSoftware, flowNone, flowCustom };

// In widths of "X": room for a stable name such as
// /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0, whose 62 characters are
// narrower.
constexpr int typedPathLength = 56;

FlowChoice flowChoice(const TComFlowControl& flow) {
    const bool xonXoffBoth = flow.XonXoffIn && flow.XonXoffOut;
    const bool xonXoffNone = !flow.XonXoffIn && !flow.XonXoffOut;
    if (flow.ControlRTS == rtsHandshake && flow.OutCTSFlow && xonXoffNone)
        return flowHardware;
    if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && xonXoffBoth)
        return flowSoftware;
    if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && xonXoffNone)
        return flowNone;
    return flowCustom;
}

QComboBox* choiceBox(const QStringList& entries, int selected) {
    auto* box = new QComboBox;
    box->addItems(entries);
    box->setCurrentIndex(selected >= 0 && selected < entries.size() ? selected : -1);
    return box;
}

} // namespace

std::function<QStringList()> TComSetupDialog::ListPorts = &TComSetupDialog::SystemPorts;

QStringList TComSetupDialog::SystemPorts() {
    // QSerialPortInfo quietly lists nothing when it cannot read the tty class; that is the
    // failure to report.
    const std::unique_ptr<DIR, int (*)(DIR*)> ttys(::opendir("/sys/class/tty"), &::closedir);
    if (!ttys)
        throw EComPort("Registry error", errno);
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return ports;
}

TComSetupDialog::TComSetupDialog(TComPort& port, QStringList ports, QWidget* parent)
    : QDialog(parent), port(port) {
    setWindowTitle(QStringLiteral("Setup"));

    // "COM10" before "COM2": plain text order.
    std::sort(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // Pseudo-terminals and symlinks are never listed, so a path may be typed. A typed path is
    // taken as it is: no completion from the list, which turned "/dev/ttyUSB1" into
    // "/dev/ttyUSB10" and a half-typed path into the first entry it begins.
    portBox = new QComboBox;
    portBox->setEditable(true);
    portBox->setInsertPolicy(QComboBox::NoInsert);
    portBox->setCompleter(nullptr);
    portBox->addItems(ports);
    portBox->setCurrentIndex(static_cast<int>(ports.indexOf(TComPort::DevicePath(port.Port))));
    // Wide enough to show a typed path whole, and the list as wide as its longest entry even
    // where the dialog cannot be (the screen is the limit).
    portBox->setMinimumContentsLength(typedPathLength);
    QAbstractItemView* portList = portBox->view();
    int listWidth = portList->sizeHintForColumn(0) + 2 * portList->frameWidth();
    if (portBox->count() > portBox->maxVisibleItems())
        listWidth += portList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, portList);
    portList->setMinimumWidth(listWidth);

    baudRateBox =
        choiceBox({QStringLiteral("Custom"), QStringLiteral("110"), QStringLiteral("300"),
                   QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"),
                   QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("14400"),
                   QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("56000"),
                   QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("128000"),
                   QStringLiteral("256000")},
                  port.BaudRate);
    dataBitsBox = choiceBox(
        {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")},
        port.DataBits);
    stopBitsBox =
        choiceBox({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")}, port.StopBits);
    parityBox = choiceBox({QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                           QStringLiteral("Mark"), QStringLiteral("Space")},
                          port.Parity.Bits);
    flowControlBox = choiceBox({QStringLiteral("Hardware"), QStringLiteral("Software"),
                                QStringLiteral("None"), QStringLiteral("Custom")},
                               flowChoice(port.FlowControl));

    auto* settings = new QGroupBox(QStringLiteral(" Settings "));
    auto* form = new QFormLayout(settings);
    form->addRow(QStringLiteral("Port"), portBox);
    form->addRow(QStringLiteral("Baud rate"), baudRateBox);
    form->addRow(QStringLiteral("Data bits"), dataBitsBox);
    form->addRow(QStringLiteral("Stop bits"), stopBitsBox);
    form->addRow(QStringLiteral("Parity"), parityBox);
    form->addRow(QStringLiteral("Flow control"), flowControlBox);

    okButton = new QPushButton(QStringLiteral("OK"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"));
    connect(okButton, &QPushButton::clicked, this, &TComSetupDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &TComSetupDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settings);
    layout->addLayout(buttons);
}

void TComSetupDialog::accept() {
    apply();
    QDialog::accept();
}

void TComSetupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TComSetupDialog::apply() {
    // Nothing chosen or typed keeps the port as it is.
    if (const QString chosen = portBox->currentText().trimmed(); !chosen.isEmpty())
        port.Port = chosen;
    if (baudRateBox->currentIndex() >= 0)
        port.BaudRate = static_cast<TBaudRate>(baudRateBox->currentIndex());
    if (dataBitsBox->currentIndex() >= 0)
        port.DataBits = static_cast<TDataBits>(dataBitsBox->currentIndex());
    if (stopBitsBox->currentIndex() >= 0)
        port.StopBits = static_cast<TStopBits>(stopBitsBox->currentIndex());
    if (parityBox->currentIndex() >= 0)
        port.Parity.Bits = static_cast<TParityBits>(parityBox->currentIndex());

    TComFlowControl& flow = port.FlowControl;
    switch (flowControlBox->currentIndex()) {
    case flowHardware:
        flow.ControlRTS = rtsHandshake;
        flow.OutCTSFlow = true;
        flow.XonXoffIn = flow.XonXoffOut = false;
        break;
    case flowSoftware:
        flow.ControlRTS = rtsDisable;
        flow.OutCTSFlow = false;
        flow.XonXoffIn = flow.XonXoffOut = true;
        break;
    case flowNone:
        flow.ControlRTS = rtsDisable;
        flow.OutCTSFlow = false;
        flow.XonXoffIn = flow.XonXoffOut = false;
        break;
    default:
        break;
    }
}

// Defined with the dialog, so that the port itself needs no widgets.
void TComPort::ShowSetupDialog() {
    TComSetupDialog dialog(*this, TComSetupDialog::ListPorts());
    dialog.exec();
}
