/*
 * Drives the serial port setup dialog through its own widgets and checks which settings end up in
 * a TComPort. The dialog is built from SettingsOf(port) and a made-up list of ports; after OK,
 * Chosen() goes to Apply, the step that writes to the port, and until then the port must stay as
 * it was. Two tests go through ShowSetupDialog instead, which blocks while the dialog is open, so
 * a timer started beforehand finds the dialog and acts on it. FlowReadingTest covers the way in:
 * which flow control entry a port's settings open on.
 */
#include "TComSetupDialog.h"
#include "EComPort.h"
#include "EventLoop.h"
#include "TComPort.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace {

// Keeps the box's own order, so comparing the result with a list checks order and number of
// entries as well as their texts.
QStringList entries(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QStringList texts(std::initializer_list<const char*> list) {
    QStringList items;
    for (const char* text : list)
        items << QString::fromUtf8(text);
    return items;
}

// A source that lists the given paths, in that order, each shown as its path.
PortSource fixed(const QStringList& paths) {
    PortSource source;
    // The paths are captured by value because callers pass temporaries, and List may be called
    // long after those are gone.
    source.List = [paths] {
        QList<PortChoice> choices;
        for (const QString& path : paths)
            choices.push_back({path, path});
        return choices;
    };
    return source;
}

// "OK", and the choices applied as ShowSetupDialog applies them.
void confirm(TComSetupDialog& dialog, TComPort& port) {
    // click() runs the connected slots before it returns, so result() is settled on the next line
    // even for a dialog that was never shown. A QDialog starts out as Rejected, so an OK that is
    // not accepted leaves the port alone.
    dialog.OkButton()->click();
    if (dialog.result() == QDialog::Accepted)
        TComSetupDialog::Apply(dialog.Chosen(), port);
}

// gtest builds a new fixture for each test, so port starts from the TComPort defaults every time:
// COM1, 9600 baud, 8 data bits, no parity. Changes made to ports or port in one test do not reach
// the next.
class SetupDialogTest : public ::testing::Test {
protected:
    // The order is the source's: the dialog shows the entries as they come.
    SetupDialogTest()
        : ports(fixed(texts({"/dev/ttyS0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB0"}))) {}

    // Runs ShowSetupDialog with act applied to the dialog once it is up; false if none came.
    bool showSetupDialog(const std::function<void(TComSetupDialog&)>& act) {
        bool shown = false;
        // A timer of this scope: gone if ShowSetupDialog throws instead of showing.
        QTimer watcher;
        // The dialog is created inside ShowSetupDialog, so there is no pointer to it beforehand.
        // The timer fires every 5 ms in the event loop that runs while the dialog is open and
        // searches the top-level widgets for it.
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<TComSetupDialog*>(widget);
                // The top-level widgets include other windows and hidden ones; acting on a dialog
                // that is not up yet would not test what a user sees.
                if (!dialog || !dialog->isVisible())
                    continue;
                // Stopped before act runs: act may run the event loop itself, and another timeout
                // would then apply it to the same dialog a second time.
                watcher.stop();
                shown = true;
                act(*dialog);
                // Whatever act did, never leave a box waiting for a person.
                if (dialog->isVisible())
                    dialog->reject();
                return;
            }
        });
        // Must come before ShowSetupDialog, which does not return until the dialog is closed.
        watcher.start();
        ShowSetupDialog(port, ports);
        return shown;
    }

    // The dialog as ShowSetupDialog builds it.
    std::unique_ptr<TComSetupDialog> makeDialog(const TComPort& of,
                                                const QStringList& ports) const {
        // The parameter hides the member of the same name, so this dialog lists the given paths
        // and not the fixture's four.
        return std::make_unique<TComSetupDialog>(TComSetupDialog::SettingsOf(of), fixed(ports));
    }
    std::unique_ptr<TComSetupDialog> makeDialog(const TComPort& of) const {
        return std::make_unique<TComSetupDialog>(TComSetupDialog::SettingsOf(of), ports);
    }

    // Used by showSetupDialog and the one-argument makeDialog. A test may replace ports.List
    // before calling either.
    PortSource ports;
    TComPort port;
};

TEST_F(SetupDialogTest, OffersTheSixLists) {
    auto shown = makeDialog(port);
    TComSetupDialog& dialog = *shown;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Setup"));
    const auto* group = dialog.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral(" Settings "));

    // The rows stand in the same order as labels below, and the port must stay first: the loop
    // takes row 0 as the one editable box. A row added here needs its label and a higher loop
    // limit.
    const std::pair<QComboBox*, QStringList> lists[] = {
        // As the source lists them.
        {dialog.PortBox(), texts({"/dev/ttyS0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyUSB0"})},
        {dialog.BaudRateBox(),
         texts({"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                "38400", "56000", "57600", "115200", "128000", "256000"})},
        {dialog.DataBitsBox(), texts({"5", "6", "7", "8"})},
        {dialog.StopBitsBox(), texts({"1", "1.5", "2"})},
        {dialog.ParityBox(), texts({"None", "Odd", "Even", "Mark", "Space"})},
        {dialog.FlowControlBox(), texts({"Hardware", "Software", "None", "Custom"})},
    };
    const auto* form = group->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    const char* labels[] = {"Port",      "Baud rate", "Data bits",
                            "Stop bits", "Parity",    "Flow control"};
    for (int row = 0; row < 6; ++row) {
        const auto& [box, items] = lists[row];
        EXPECT_EQ(entries(box), items) << labels[row];
        // Only the port may be typed: pseudo-terminals are never listed.
        EXPECT_EQ(box->isEditable(), row == 0) << labels[row];
        // labelForField gives the label paired with this very box in the form, so a right text
        // beside the wrong box fails too.
        const auto* label = qobject_cast<QLabel*>(form->labelForField(box));
        ASSERT_NE(label, nullptr) << labels[row];
        EXPECT_EQ(label->text(), QString::fromUtf8(labels[row]));
    }
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("OK"));
    // The default button is the one Return presses, which TypedPathIsTakenExactly relies on.
    EXPECT_TRUE(dialog.OkButton()->isDefault());
    EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Cancel"));
}

TEST_F(SetupDialogTest, OpensOnTheDefaultSettings) {
    auto shown = makeDialog(port);
    TComSetupDialog& dialog = *shown;
    // The port's own name is COM1, yet the box stands on /dev/ttyS0: the dialog treats the two as
    // the same port. It is not merely the first entry, as AbsentPortSelectsNothing shows with a
    // list that lacks it.
    EXPECT_EQ(dialog.PortBox()->currentText(), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(dialog.BaudRateBox()->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(dialog.DataBitsBox()->currentText(), QStringLiteral("8"));
    EXPECT_EQ(dialog.StopBitsBox()->currentText(), QStringLiteral("1"));
    EXPECT_EQ(dialog.ParityBox()->currentText(), QStringLiteral("None"));
    EXPECT_EQ(dialog.FlowControlBox()->currentText(), QStringLiteral("None"));
}

TEST_F(SetupDialogTest, AbsentPortSelectsNothing) {
    // Neither entry stands for COM1. Falling back to the first one would move the port to
    // /dev/ttyUSB0 on a plain OK.
    auto shown = makeDialog(port, texts({"/dev/ttyUSB0", "/dev/ttyS1"}));
    TComSetupDialog& dialog = *shown;
    EXPECT_EQ(dialog.PortBox()->currentIndex(), -1);
    EXPECT_TRUE(dialog.PortBox()->currentText().isEmpty());
}

TEST_F(SetupDialogTest, OkAppliesEveryChoice) {
    // The dialog has no box for DTR, DSR or the parity check, so these three must come through
    // Apply unchanged while their neighbours in the same structures are rewritten.
    port.FlowControl.ControlDTR = dtrEnable;
    port.FlowControl.OutDSRFlow = true;
    port.Parity.Check = true;
    auto shown = makeDialog(port);
    TComSetupDialog& dialog = *shown;
    // On the editable port box setCurrentText just writes into the edit. On the other boxes it
    // selects the entry with that text, and a text that no entry has would leave the selection as
    // it was.
    dialog.PortBox()->setCurrentText(QStringLiteral("/dev/ttyS2"));
    dialog.BaudRateBox()->setCurrentText(QStringLiteral("Custom"));
    dialog.DataBitsBox()->setCurrentText(QStringLiteral("7"));
    dialog.StopBitsBox()->setCurrentText(QStringLiteral("2"));
    dialog.ParityBox()->setCurrentText(QStringLiteral("Mark"));
    dialog.FlowControlBox()->setCurrentText(QStringLiteral("Hardware"));
    // Nothing happens before "OK".
    EXPECT_EQ(port.Port, QStringLiteral("COM1"));
    confirm(dialog, port);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(port.Port, QStringLiteral("/dev/ttyS2"));
    EXPECT_EQ(port.BaudRate, brCustom);
    // "Custom" selects brCustom but the dialog has no field for the number, so the port keeps the
    // custom rate it had.
    EXPECT_EQ(port.CustomBaudRate, 9600);
    EXPECT_EQ(port.DataBits, dbSeven);
    EXPECT_EQ(port.StopBits, sbTwoStopBits);
    EXPECT_EQ(port.Parity.Bits, prMark);
    EXPECT_TRUE(port.Parity.Check);
    EXPECT_EQ(port.FlowControl.ControlRTS, rtsHandshake);
    EXPECT_TRUE(port.FlowControl.OutCTSFlow);
    EXPECT_EQ(port.FlowControl.ControlDTR, dtrEnable);
    EXPECT_TRUE(port.FlowControl.OutDSRFlow);
}

// Each entry carries its value: what is chosen is read from the entry, not from its place.
TEST_F(SetupDialogTest, EveryRateChosenIsItsOwnValue) {
    for (const BaudRateEntry& rate : BaudRates) {
        // A new dialog for each rate starts from the port's 9600, so a choice that did not take
        // shows up as 9600 and not as the rate tried before.
        auto shown = makeDialog(port);
        shown->BaudRateBox()->setCurrentText(QString::fromLatin1(rate.Text));
        EXPECT_EQ(shown->BaudRateBox()->currentData().toInt(), static_cast<int>(rate.Rate));
        EXPECT_EQ(shown->Chosen().BaudRate, rate.Rate) << rate.Text;
    }
}

TEST_F(SetupDialogTest, FlowChoiceSetsTheFourFlowSettings) {
    // What a choice must leave in the port. One flag, xonXoff, stands for both directions, as each
    // choice here expects XonXoffIn and XonXoffOut to be equal.
    struct Case {
        const char* choice;
        TRTSFlowControl rts;
        bool cts;
        bool xonXoff;
    };
    // The port starts from a mix that no choice would produce.
    const Case cases[] = {{"Hardware", rtsHandshake, true, false},
                          {"Software", rtsDisable, false, true},
                          {"None", rtsDisable, false, false},
                          {"Custom", rtsEnable, true, true}};
    for (const Case& c : cases) {
        TComPort target;
        // In field order: CTS and DSR on, DTR handshake, RTS enabled, XON/XOFF out and in. "None"
        // must therefore change RTS to rtsDisable and clear CTS and both XON/XOFF flags, while
        // "Custom" must leave all four as found: rtsEnable, true, true, true.
        target.FlowControl = {true, true, dtrHandshake, rtsEnable, true, true};
        auto shown = makeDialog(target, {});
        TComSetupDialog& dialog = *shown;
        dialog.FlowControlBox()->setCurrentText(QString::fromUtf8(c.choice));
        confirm(dialog, target);
        const TComFlowControl& flow = target.FlowControl;
        EXPECT_EQ(flow.ControlRTS, c.rts) << c.choice;
        EXPECT_EQ(flow.OutCTSFlow, c.cts) << c.choice;
        EXPECT_EQ(flow.XonXoffIn, c.xonXoff) << c.choice;
        EXPECT_EQ(flow.XonXoffOut, c.xonXoff) << c.choice;
        // DTR and DSR belong to no choice, so they keep their starting values in all four cases.
        EXPECT_EQ(flow.ControlDTR, dtrHandshake) << c.choice;
        EXPECT_TRUE(flow.OutDSRFlow) << c.choice;
    }
}

TEST_F(SetupDialogTest, CancelOrClosingChangesNothing) {
    const std::function<void(TComSetupDialog&)> leave[] = {
        [](TComSetupDialog& d) { d.CancelButton()->click(); },
        [](TComSetupDialog& d) { d.close(); },
    };
    for (const auto& how : leave) {
        auto shown = makeDialog(port);
        TComSetupDialog& dialog = *shown;
        dialog.PortBox()->setCurrentText(QStringLiteral("/dev/ttyS2"));
        dialog.BaudRateBox()->setCurrentText(QStringLiteral("110"));
        dialog.DataBitsBox()->setCurrentText(QStringLiteral("5"));
        dialog.ParityBox()->setCurrentText(QStringLiteral("Odd"));
        dialog.FlowControlBox()->setCurrentText(QStringLiteral("Software"));
        // Shown first because QDialog answers a close with reject() only while it is visible.
        dialog.show();
        how(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // Apply is not called in this test, so these checks catch a dialog that writes to the port
        // by itself as its boxes change.
        EXPECT_EQ(port.Port, QStringLiteral("COM1"));
        EXPECT_EQ(port.BaudRate, br9600);
        EXPECT_EQ(port.DataBits, dbEight);
        EXPECT_EQ(port.Parity.Bits, prNone);
        EXPECT_FALSE(port.FlowControl.XonXoffIn);
    }
}

TEST_F(SetupDialogTest, PortIsTypedOrKept) {
    // Typed text and the port expected after OK. Spaces around a path are dropped, and a text that
    // is empty or only spaces counts as no choice, so the port stays at COM1.
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/pts/7", "/dev/pts/7"},
        {"  /dev/pts/8 ", "/dev/pts/8"},
        {"", "COM1"},
        {"   ", "COM1"},
    };
    for (const auto& [typed, expected] : cases) {
        TComPort target;
        auto shown = makeDialog(target, texts({"/dev/ttyUSB0"}));
        TComSetupDialog& dialog = *shown;
        dialog.PortBox()->setEditText(QString::fromUtf8(typed));
        confirm(dialog, target);
        EXPECT_EQ(target.Port, QString::fromUtf8(expected)) << typed;
    }
}

// Typed into the shown dialog, key by key, and confirmed with Return in the edit.
TEST_F(SetupDialogTest, TypedPathIsTakenExactly) {
    // Apart from the last case, the lists hold entries that could wrongly replace the typed text:
    // /dev/ttyUSB1, for instance, is not listed but is the beginning of /dev/ttyUSB10.
    const std::pair<const char*, QStringList> cases[] = {
        // Used to complete inline to the first entry it begins.
        {"/dev/tty", texts({"/dev/ttyS0", "/dev/ttyUSB0"})},
        {"/dev/ttyUSB1", texts({"/dev/ttyUSB0", "/dev/ttyUSB10"})},
        // Used to take the entry that differs in case only.
        {"/dev/ttys0", texts({"/dev/ttyS0"})},
        {"/dev/ttyS0", texts({"/dev/ttyS0", "/dev/ttyS1"})},
    };
    for (const auto& [typed, listed] : cases) {
        TComPort target;
        auto shown = makeDialog(target, listed);
        TComSetupDialog& dialog = *shown;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* edit = dialog.PortBox()->lineEdit();
        edit->setFocus();
        // Where /dev/ttyS0 is listed it is already selected for COM1, and the keys would be added
        // to its text.
        edit->clear();
        QTest::keyClicks(edit, QString::fromUtf8(typed));
        // Checked before Return, so that text completed during typing is told apart from text
        // replaced on confirming.
        EXPECT_EQ(edit->text(), QString::fromUtf8(typed));
        QTest::keyClick(edit, Qt::Key_Return);
        // confirm() is not used here, since it clicks OK itself and would hide a Return that did
        // nothing.
        if (dialog.result() == QDialog::Accepted)
            TComSetupDialog::Apply(dialog.Chosen(), target);
        // Return presses "OK", which takes the text as typed.
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << typed;
        EXPECT_EQ(target.Port.toStdString(), typed);
    }
}

TEST_F(SetupDialogTest, TypedLongPathIsSeenWhole) {
    const QString byId =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    auto shown = makeDialog(port, texts({"/dev/ttyS0", "/dev/ttyUSB0"}));
    TComSetupDialog& dialog = *shown;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* edit = dialog.PortBox()->lineEdit();
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, byId);
    ASSERT_EQ(edit->text().toStdString(), byId.toStdString());
    // The cursor after the last character stands where the whole text ends: nothing has
    // scrolled out of sight on the left, nothing is cut on the right.
    const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // Scrolling moves the cursor left by the hidden part. A text 500 pixels wide in an edit of 300
    // would leave the cursor near 300, short of the 500 required.
    EXPECT_GE(cursor.center().x(), edit->fontMetrics().horizontalAdvance(byId));
    EXPECT_LE(cursor.right(), edit->contentsRect().right() + 1);
}

TEST_F(SetupDialogTest, ListShowsALongEntryWhole) {
    const QString longName = QStringLiteral("/dev/serial/by-id/"
                                            "usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_"
                                            "Controller_a0c2f8e1b7d4ec11a3c5e9b2-if00-port0");
    auto shown = makeDialog(port, {QStringLiteral("/dev/ttyS0"), longName});
    TComSetupDialog& dialog = *shown;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.PortBox()->showPopup();
    const QAbstractItemView* list = dialog.PortBox()->view();
    // The popup is a window of its own, so its width is measured only once it is visible.
    ASSERT_TRUE(RunEventLoopUntil([&] { return list->isVisible(); }));
    // The viewport leaves out the frame and any vertical scroll bar, so this is the width the text
    // really has.
    EXPECT_GE(list->viewport()->width(), list->fontMetrics().horizontalAdvance(longName));
    dialog.PortBox()->hidePopup();
}

// One case for FlowReadingTest: a port's flow settings and the entry the dialog must open on.
// PrintTo spells out the fields, where gtest would otherwise print the raw bytes of the struct.
struct FlowReading {
    TComFlowControl flow;
    const char* shown;
};

// gtest looks for this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const FlowReading& reading, std::ostream* out) {
    const TComFlowControl& f = reading.flow;
    *out << "CTS " << f.OutCTSFlow << " DSR " << f.OutDSRFlow << " DTR " << f.ControlDTR << " RTS "
         << f.ControlRTS << " XON/XOFF out " << f.XonXoffOut << " in " << f.XonXoffIn;
}

class FlowReadingTest : public ::testing::TestWithParam<FlowReading> {};

// The reverse of FlowChoiceSetsTheFourFlowSettings. "Hardware" needs RTS handshake with CTS and no
// XON/XOFF, "Software" needs RTS disabled, no CTS and XON/XOFF both ways, and "None" needs RTS
// disabled and the rest off. Any other mix in the cases reads as "Custom", such as XON/XOFF in the
// out direction alone.
TEST_P(FlowReadingTest, ShowsTheMatchingChoice) {
    TComPort port;
    port.FlowControl = GetParam().flow;
    TComSetupDialog dialog(TComSetupDialog::SettingsOf(port), fixed({}));
    EXPECT_EQ(dialog.FlowControlBox()->currentText(), QString::fromUtf8(GetParam().shown));
}

// Fields: OutCTSFlow, OutDSRFlow, ControlDTR, ControlRTS, XonXoffOut, XonXoffIn.
INSTANTIATE_TEST_SUITE_P(
    Flow, FlowReadingTest,
    ::testing::Values(FlowReading{{true, false, dtrDisable, rtsHandshake, false, false},
                                  "Hardware"},
                      // DTR and DSR play no part in the reading.
                      FlowReading{{true, true, dtrEnable, rtsHandshake, false, false}, "Hardware"},
                      FlowReading{{false, false, dtrDisable, rtsDisable, true, true}, "Software"},
                      FlowReading{{false, false, dtrDisable, rtsDisable, false, false}, "None"},
                      FlowReading{{false, true, dtrHandshake, rtsDisable, false, false}, "None"},
                      FlowReading{{false, false, dtrDisable, rtsHandshake, false, false}, "Custom"},
                      FlowReading{{true, false, dtrDisable, rtsDisable, false, false}, "Custom"},
                      FlowReading{{false, false, dtrDisable, rtsDisable, true, false}, "Custom"},
                      FlowReading{{false, false, dtrDisable, rtsEnable, false, false}, "Custom"},
                      FlowReading{{true, false, dtrDisable, rtsHandshake, true, true}, "Custom"},
                      FlowReading{{false, false, dtrDisable, rtsToggle, true, true}, "Custom"}),
    [](const ::testing::TestParamInfo<FlowReading>& info) {
        // gtest wants unique test names, and several cases share an entry, so the index is added:
        // "Hardware0", "Hardware1", "Software2".
        return info.param.shown + std::to_string(info.index);
    });

TEST_F(SetupDialogTest, ShowSetupDialogIsModalCentredAndApplies) {
    bool modal = false;
    QPoint offCentre(-1, -1);
    ASSERT_TRUE(showSetupDialog([&](TComSetupDialog& dialog) {
        modal = dialog.isModal();
        // Taken while the dialog is up, and with its window frame, since the frame counts when a
        // window is centred.
        offCentre = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
        dialog.DataBitsBox()->setCurrentText(QStringLiteral("6"));
        dialog.OkButton()->click();
    }));
    EXPECT_TRUE(modal);
    // Both centres are rounded to whole pixels, so one pixel of difference is allowed in each
    // direction.
    EXPECT_LE(offCentre.manhattanLength(), 2);
    EXPECT_EQ(port.DataBits, dbSix);

    // Built afresh: the new dialog reads the settings as they are now.
    QString shownDataBits;
    ASSERT_TRUE(showSetupDialog([&](TComSetupDialog& dialog) {
        shownDataBits = dialog.DataBitsBox()->currentText();
        dialog.CancelButton()->click();
    }));
    EXPECT_EQ(shownDataBits, QStringLiteral("6"));
}

TEST_F(SetupDialogTest, UnreadablePortListMeansNoDialog) {
    // Throws when the list is read, so the exception has to travel out through ShowSetupDialog to
    // the catch below.
    ports.List = []() -> QList<PortChoice> { throw EComPort("Registry error", EACCES); };
    std::string text;
    try {
        showSetupDialog([](TComSetupDialog&) { ADD_FAILURE() << "a dialog was shown"; });
    } catch (const EComPort& error) {
        text = error.what();
    }
    // EACCES is 13 on Linux, and what() puts the code after the message. Had nothing been thrown,
    // text would still be empty and fail here.
    EXPECT_EQ(text, "Registry error (win error code: 13)");
    // topLevelWidgets also returns hidden windows, so a dialog built but left behind unshown is
    // found too.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<const TComSetupDialog*>(widget), nullptr);
}

} // namespace
