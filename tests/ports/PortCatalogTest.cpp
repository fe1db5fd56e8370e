/*
 * Checks what PortCatalog lists and describes when it reads a made-up system tree in place of the
 * machine's own. The fixture's constructor fills a FakeSystem, and a fixture test builds its
 * catalogue on that root only in its own body, so entries it adds beforehand are seen too. The
 * last test uses a bare FakeSystem and expects an empty list.
 */
#include "PortCatalog.h"
#include "FakeSystem.h"

#include <gtest/gtest.h>

namespace {

QStringList labels(const QList<PortInfo>& ports) {
    QStringList all;
    for (const PortInfo& port : ports)
        all << port.Label();
    return all;
}

// The link's name alone, as UsbAdapter takes it; the tests put "/dev/serial/by-id/" in front to
// get the port's path.
const QString ftdiById = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

class PortCatalogTest : public ::testing::Test {
protected:
    PortCatalogTest() {
        fake.UsbAdapter("1-1", "ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART",
                        ftdiById);
        fake.UsbAdapter("1-2", "ttyACM0", "cdc_acm", "2341", "0043", "Arduino (www.arduino.cc)",
                        "Arduino Uno", "usb-Arduino__www.arduino.cc__Arduino_Uno_7563-if00");
        // A UART slot with a chip, and one the 8250 driver made without one.
        // Behind serial core's own port devices, as newer kernels have it.
        fake.KernelTty("ttyS0", "../../../devices/pnp0/00:05/00:05:0/00:05:0.0", "4:64", "4");
        // These two levels belong to serial-base and have no driver link here. The driver sits
        // further up, on 00:05, so the "serial" expected for ttyS0 is found only by climbing past
        // both.
        fake.Link("/sys/devices/pnp0/00:05/00:05:0/00:05:0.0/subsystem", "/sys/bus/serial-base");
        fake.Link("/sys/devices/pnp0/00:05/00:05:0/subsystem", "/sys/bus/serial-base");
        fake.Link("/sys/devices/pnp0/00:05/driver", "/sys/bus/pnp/drivers/serial");
        fake.Node("ttyS0");
        // It has its node like ttyS0, so its absence from the list comes from the final "0", where
        // ttyS0 has "4", and not from a missing file.
        fake.KernelTty("ttyS1", "../../../devices/platform/serial8250", "4:65", "0");
        fake.Node("ttyS1");
        // A virtual console: no device behind it.
        fake.Folder("/sys/class/tty/tty1");
        fake.Node("tty1");
    }

    FakeSystem fake;
};

TEST_F(PortCatalogTest, StableNamesWithDescriptionsFirst) {
    const PortCatalog catalog(SystemRoot(fake.Root()));
    // Stable names come first, then plain nodes, each group in alphabetical order (ttyACM0, ttyS0,
    // ttyUSB0) although the FTDI adapter was made before the Arduino. ttyS0 has no USB strings,
    // hence no parentheses.
    EXPECT_EQ(labels(catalog.Ports()),
              (QStringList{"/dev/serial/by-id/usb-Arduino__www.arduino.cc__Arduino_Uno_7563-if00 "
                           "(Arduino Uno, Arduino (www.arduino.cc))",
                           "/dev/serial/by-id/" + ftdiById + " (FT232R USB UART, FTDI)",
                           "/dev/ttyACM0 (Arduino Uno, Arduino (www.arduino.cc))", "/dev/ttyS0",
                           "/dev/ttyUSB0 (FT232R USB UART, FTDI)"}));
}

TEST_F(PortCatalogTest, DescribesWhatTheKernelKnows) {
    const PortCatalog catalog(SystemRoot(fake.Root()));
    const PortInfo ftdi = catalog.Describe("/dev/serial/by-id/" + ftdiById);
    EXPECT_TRUE(ftdi.Stable);
    EXPECT_EQ(ftdi.KernelName, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(ftdi.Driver, QStringLiteral("ftdi_sio"));
    EXPECT_EQ(ftdi.VendorId + ":" + ftdi.ProductId, QStringLiteral("0403:6001"));
    EXPECT_EQ(catalog.Describe("/dev/ttyACM0").Driver, QStringLiteral("cdc_acm"));
    EXPECT_EQ(catalog.Describe("/dev/ttyS0").Driver, QStringLiteral("serial"));
    EXPECT_EQ(catalog.StableNameOf("ttyUSB0"), "/dev/serial/by-id/" + ftdiById);
    EXPECT_TRUE(catalog.StableNameOf("ttyS0").isEmpty());
}

TEST_F(PortCatalogTest, LinkLeftBehindByAGoneAdapterIsNotListed) {
    fake.Link("/dev/serial/by-id/usb-gone-if00-port0", "../../ttyUSB9");
    const PortCatalog catalog(SystemRoot(fake.Root()));
    for (const PortInfo& port : catalog.StablePorts())
        EXPECT_NE(port.KernelName, QStringLiteral("ttyUSB9"));
    // Keeps the loop above from passing on an empty list: the constructor's two adapters must
    // still be there.
    EXPECT_EQ(catalog.StablePorts().size(), 2);
}

TEST(PortCatalog, EmptySystemListsNothing) {
    const FakeSystem fake;
    EXPECT_TRUE(PortCatalog(SystemRoot(fake.Root())).Ports().isEmpty());
}

} // namespace
