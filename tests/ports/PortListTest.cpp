/*
 * Checks the port box of TComSetupDialog while the ports of a FakeSystem change under it. The
 * dialog gets its entries from the catalogue's Source(); a test changes the fake's files, then
 * runs the event loop until the list has followed. What the user typed or chose must outlast those
 * refreshes, even when the chosen port goes away.
 */
#include "EComPort.h"
#include "EventLoop.h"
#include "FakeSystem.h"
#include "PortCatalog.h"
#include "PtyPair.h"
#include "TComPort.h"
#include "TComSetupDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

// The "Port" list as users know their ports, from the catalogue: stable names with
// descriptions, and ports that come and go while the dialog is open.
namespace {

const QString ftdiById =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const QString boardById = QStringLiteral("/dev/serial/by-id/usb-Korvanel_Board_0001-if00");

QStringList entries(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

class PortListTest : public ::testing::Test {
protected:
    PortListTest() {
        fake.UsbAdapter("1-1", "ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART",
                        ftdiById.section('/', -1));
    }

    // The catalogue is a temporary, gone after this statement, so what Source() returns has to
    // work without it. The port is a default one, whose "COM1" is the dialog's first choice.
    std::unique_ptr<TComSetupDialog> shownDialog() {
        auto dialog = std::make_unique<TComSetupDialog>(
            TComSetupDialog::SettingsOf(port), PortCatalog(SystemRoot(fake.Root())).Source());
        dialog->show();
        // An EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // Looks entries up by their data, the bare path, since the text shown may have a description
    // after it. findData gives -1 when there is none.
    bool listed(const TComSetupDialog& dialog, const QString& path) const {
        return dialog.PortBox()->findData(path) >= 0;
    }

    FakeSystem fake;
    TComPort port;
};

TEST_F(PortListTest, StableNamesWithDescriptionsComeFirst) {
    fake.KernelTty("ttyS0", "../../../devices/pnp0/00:05", "4:64", "4");
    fake.Node("ttyS0");
    const auto dialog = shownDialog();
    EXPECT_EQ(entries(dialog->PortBox()),
              (QStringList{ftdiById + " (FT232R USB UART, FTDI)", "/dev/ttyS0",
                           "/dev/ttyUSB0 (FT232R USB UART, FTDI)"}));
    // "COM1" is /dev/ttyS0.
    EXPECT_EQ(dialog->PortBox()->currentText(), QStringLiteral("/dev/ttyS0"));
}

TEST_F(PortListTest, ChoosingAnEntryTakesItsPath) {
    const auto dialog = shownDialog();
    const struct { QString path; } cases[] = {{ftdiById}, {QStringLiteral("/dev/ttyUSB0")}};
    for (const auto& c : cases) {
        // The entry's text carries a description, yet Chosen() must give the path alone, or the
        // port couldn't be opened by it.
        dialog->PortBox()->setCurrentIndex(dialog->PortBox()->findData(c.path));
        EXPECT_EQ(dialog->Chosen().Port, c.path);
        // Seen from the start of the path; the description may run out of sight.
        EXPECT_EQ(dialog->PortBox()->lineEdit()->cursorPosition(), 0);
    }
}

TEST_F(PortListTest, PortsThatComeAndGoAreFollowedAndTypingIsKept) {
    // A stable name with nothing behind it isn't listed, so the link made below points to a live
    // pty.
    const PtyPair board;
    const auto dialog = shownDialog();
    QLineEdit* edit = dialog->PortBox()->lineEdit();
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("/tmp/korvanel-bo"));
    // Right after "/tmp/", in the middle of the text: a refresh that set the text again would most
    // likely move the cursor, which the text alone wouldn't show.
    edit->setCursorPosition(5);

    fake.Link(boardById, board.SlavePath());
    // The list follows the files only while events are handled, so a direct check here would still
    // see the old entries.
    EXPECT_TRUE(RunEventLoopUntil([&] { return listed(*dialog, boardById); }, 2000));
    EXPECT_EQ(edit->text(), QStringLiteral("/tmp/korvanel-bo"));
    EXPECT_EQ(edit->cursorPosition(), 5);

    // The kernel's device first, then its node, as udev makes them.
    fake.UsbAdapter("1-2", "ttyUSB1", "ch341", "1a86", "7523", "", "USB Serial", "");
    EXPECT_TRUE(
        RunEventLoopUntil([&] { return listed(*dialog, QStringLiteral("/dev/ttyUSB1")); }, 2000));

    QFile::remove(fake.File(boardById));
    EXPECT_TRUE(RunEventLoopUntil([&] { return !listed(*dialog, boardById); }, 2000));
    EXPECT_EQ(dialog->Chosen().Port, QStringLiteral("/tmp/korvanel-bo"));
}

TEST_F(PortListTest, AChosenPortStaysChosen) {
    const PtyPair board;
    const auto dialog = shownDialog();
    dialog->PortBox()->setCurrentIndex(dialog->PortBox()->findData(ftdiById));

    fake.Link(boardById, board.SlavePath());
    // An assertion, because the checks below mean something only once the list has been refreshed.
    ASSERT_TRUE(RunEventLoopUntil([&] { return listed(*dialog, boardById); }, 2000));
    EXPECT_EQ(dialog->PortBox()->currentData().toString(), ftdiById);
    EXPECT_EQ(dialog->Chosen().Port, ftdiById);

    // Unplugged while chosen: still the choice, by its stable name.
    QFile::remove(fake.File(ftdiById));
    // The entry has left the list, so the choice can no longer come from an item of the box and
    // has to be kept apart from it.
    ASSERT_TRUE(RunEventLoopUntil([&] { return !listed(*dialog, ftdiById); }, 2000));
    EXPECT_EQ(dialog->Chosen().Port, ftdiById);
}

TEST(PortListFirstAdapter, StableFolderMadeWhileOpenIsWatched) {
    const FakeSystem fake;
    const PtyPair board;
    TComPort port;
    // Declared last, so it is destroyed first, while the port and the fake tree it was given still
    // exist.
    TComSetupDialog dialog(TComSetupDialog::SettingsOf(port),
                           PortCatalog(SystemRoot(fake.Root())).Source());
    dialog.show();
    // udev makes /dev/serial/by-id when the first adapter arrives.
    fake.Link(boardById, board.SlavePath());
    EXPECT_TRUE(
        RunEventLoopUntil([&] { return dialog.PortBox()->findData(boardById) >= 0; }, 2000));
}

} // namespace
