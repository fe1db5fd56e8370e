#include "TComSetupDialog.h"

#include "EComPort.h"
#include "TComPort.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Flow = TComSetupDialog::Flow;

template <class Enum> struct Choice {
    const char* Text;
    Enum Value;
};

constexpr Choice<TDataBits> dataBits[] = {
    {"5", dbFive}, {"6", dbSix}, {"7", dbSeven}, {"8", dbEight}};
constexpr Choice<TStopBits> stopBits[] = {
    {"1", sbOneStopBit}, {"1.5", sbOne5StopBits}, {"2", sbTwoStopBits}};
constexpr Choice<TParityBits> parities[] = {
    {"None", prNone}, {"Odd", prOdd}, {"Even", prEven}, {"Mark", prMark}, {"Space", prSpace}};
constexpr Choice<Flow> flows[] = {{"Hardware", Flow::Hardware},
                                  {"Software", Flow::Software},
                                  {"None", Flow::None},
                                  {"Custom", Flow::Custom}};

// In widths of "X": room for a stable name such as
// /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0, whose 62 characters are
// narrower.
constexpr int typedPathLength = 56;
// udev adds the by-id links a moment after the node; look once the burst has passed, and
// once more for links made in a folder that was not watched yet.
constexpr int settleMs = 150;
constexpr int lateLookMs = 1000;

Flow flowOf(const TComFlowControl& flow) {
    const bool xonXoffBoth = flow.XonXoffIn && flow.XonXoffOut;
    const bool xonXoffNone = !flow.XonXoffIn && !flow.XonXoffOut;
    if (flow.ControlRTS == rtsHandshake && flow.OutCTSFlow && xonXoffNone)
        return Flow::Hardware;
    if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && xonXoffBoth)
        return Flow::Software;
    if (flow.ControlRTS == rtsDisable && !flow.OutCTSFlow && xonXoffNone)
        return Flow::None;
    return Flow::Custom;
}

// Each entry carries its value; the selection is found by value, never by position.
template <class Enum, std::size_t count>
QComboBox* choiceBox(const Choice<Enum> (&choices)[count], Enum selected) {
    auto* box = new QComboBox;
    for (const Choice<Enum>& choice : choices)
        box->addItem(QString::fromLatin1(choice.Text), static_cast<int>(choice.Value));
    box->setCurrentIndex(box->findData(static_cast<int>(selected)));
    return box;
}

template <class Enum> void takeChoice(const QComboBox* box, Enum& value) {
    if (box->currentIndex() >= 0)
        value = static_cast<Enum>(box->currentData().toInt());
}

} // namespace

TComSetupDialog::Settings TComSetupDialog::SettingsOf(const TComPort& port) {
    return {port.Port,     port.BaudRate,    port.DataBits,
            port.StopBits, port.Parity.Bits, flowOf(port.FlowControl)};
}

void TComSetupDialog::Apply(const Settings& chosen, TComPort& port) {
    if (!chosen.Port.isEmpty())
        port.Port = chosen.Port;
    port.BaudRate = chosen.BaudRate;
    port.DataBits = chosen.DataBits;
    port.StopBits = chosen.StopBits;
    port.Parity.Bits = chosen.Parity;
    // DTR and DSR flow are no choice of the dialog; "Custom" leaves the other four alone.
    TComFlowControl& flow = port.FlowControl;
    switch (chosen.FlowControl) {
    case Flow::Hardware:
        flow.ControlRTS = rtsHandshake;
        flow.OutCTSFlow = true;
        flow.XonXoffIn = flow.XonXoffOut = false;
        break;
    case Flow::Software:
        flow.ControlRTS = rtsDisable;
        flow.OutCTSFlow = false;
        flow.XonXoffIn = flow.XonXoffOut = true;
        break;
    case Flow::None:
        flow.ControlRTS = rtsDisable;
        flow.OutCTSFlow = false;
        flow.XonXoffIn = flow.XonXoffOut = false;
        break;
    case Flow::Custom:
        break;
    }
}

TComSetupDialog::TComSetupDialog(const Settings& current, PortSource ports, QWidget* parent)
    : QDialog(parent), initial(current), ports(std::move(ports)),
      watcher(new QFileSystemWatcher(this)), settle(new QTimer(this)), lateLook(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Setup"));

    // Pseudo-terminals and other symlinks are never listed, so a path may be typed. A typed
    // path is taken as it is: no completion from the list, which turned "/dev/ttyUSB1" into
    // "/dev/ttyUSB10" and a half-typed path into the first entry it begins.
    portBox = new QComboBox;
    portBox->setEditable(true);
    portBox->setInsertPolicy(QComboBox::NoInsert);
    portBox->setCompleter(nullptr);
    // Wide enough to show a typed path whole.
    portBox->setMinimumContentsLength(typedPathLength);
    // A chosen entry shows its path from the start; its description may run out of sight.
    connect(portBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            portBox->lineEdit()->setCursorPosition(0);
    });
    fillPorts(this->ports.List());
    portBox->setCurrentIndex(portBox->findData(TComPort::DevicePath(current.Port)));

    // The port's own table of rates, in its order.
    baudRateBox = new QComboBox;
    for (const BaudRateEntry& rate : BaudRates)
        baudRateBox->addItem(QString::fromLatin1(rate.Text), static_cast<int>(rate.Rate));
    baudRateBox->setCurrentIndex(baudRateBox->findData(static_cast<int>(current.BaudRate)));
    dataBitsBox = choiceBox(dataBits, current.DataBits);
    stopBitsBox = choiceBox(stopBits, current.StopBits);
    parityBox = choiceBox(parities, current.Parity);
    flowControlBox = choiceBox(flows, current.FlowControl);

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

    settle->setSingleShot(true);
    settle->setInterval(settleMs);
    lateLook->setSingleShot(true);
    lateLook->setInterval(lateLookMs);
    connect(settle, &QTimer::timeout, this, [this] {
        watchFolders();
        refreshPorts();
    });
    connect(lateLook, &QTimer::timeout, this, [this] {
        watchFolders();
        refreshPorts();
    });
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        settle->start();
        lateLook->start();
    });
    watchFolders();
}

TComSetupDialog::Settings TComSetupDialog::Chosen() const {
    Settings chosen = initial;
    // An entry stands for its path; anything else was typed and is taken as it is. Nothing
    // chosen or typed keeps the port as it is.
    const QString text = portBox->currentText();
    const int entry = portBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    chosen.Port = entry >= 0 ? portBox->itemData(entry).toString() : text.trimmed();
    takeChoice(baudRateBox, chosen.BaudRate);
    takeChoice(dataBitsBox, chosen.DataBits);
    takeChoice(stopBitsBox, chosen.StopBits);
    takeChoice(parityBox, chosen.Parity);
    takeChoice(flowControlBox, chosen.FlowControl);
    return chosen;
}

void TComSetupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* where = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TComSetupDialog::fillPorts(const QList<PortChoice>& entries) {
    shownPorts = entries;
    portBox->clear();
    for (const PortChoice& entry : entries)
        portBox->addItem(entry.Label, entry.Path);
    // The list as wide as its longest entry even where the dialog cannot be (the screen is
    // the limit).
    QAbstractItemView* list = portBox->view();
    int listWidth = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (portBox->count() > portBox->maxVisibleItems())
        listWidth += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(listWidth);
}

void TComSetupDialog::refreshPorts() {
    QList<PortChoice> entries;
    try {
        entries = ports.List();
    } catch (const EComPort&) {
        // The list stays as it was shown.
        return;
    }
    if (entries == shownPorts)
        return;

    // What the user chose or typed survives the new list.
    const QString text = portBox->currentText();
    const int cursor = portBox->lineEdit()->cursorPosition();
    const int index = portBox->currentIndex();
    const bool picked = index >= 0 && portBox->itemText(index) == text;
    const QString pickedPath = picked ? portBox->itemData(index).toString() : QString();
    fillPorts(entries);
    if (picked) {
        const int now = portBox->findData(pickedPath);
        portBox->setCurrentIndex(now);
        // A chosen port that went away stays chosen, by its path.
        if (now < 0)
            portBox->setEditText(pickedPath);
        return;
    }
    portBox->setCurrentIndex(-1);
    portBox->setEditText(text);
    portBox->lineEdit()->setCursorPosition(cursor);
}

void TComSetupDialog::watchFolders() {
    for (const QString& folder : ports.Folders)
        if (QFileInfo(folder).isDir() && !watcher->directories().contains(folder))
            watcher->addPath(folder);
}

void ShowSetupDialog(TComPort& port, const PortSource& ports, QWidget* parent) {
    TComSetupDialog dialog(TComSetupDialog::SettingsOf(port), ports, parent);
    if (dialog.exec() == QDialog::Accepted)
        TComSetupDialog::Apply(dialog.Chosen(), port);
}
