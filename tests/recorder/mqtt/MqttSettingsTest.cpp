/*
 * Pins down the text rules for MQTT settings: broker addresses, client identifiers, number
 * payloads and the password file. The first three are driven by tables, where a row struct feeds a
 * TEST_P body and its Name labels the row in test names and failure output. The password tests
 * write real files in a temporary folder, then look at both the result and the error text. No
 * broker is contacted.
 */
#include "MqttSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

namespace {

// Host and Port are compared for valid rows only, so refused rows fill them with "" and 0. Name
// becomes part of the test's name, so it must be unique in the table and hold letters and digits.
struct AddressCase {
    const char* Name;
    const char* Text;
    bool Valid;
    const char* Host;
    quint16 Port;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing row is printed as raw bytes, pointers included.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.Name;
}

class BrokerAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(BrokerAddressTest, ParsesAsTyped) {
    const AddressCase& c = GetParam();
    const std::optional<BrokerAddress> address = ParseBrokerAddress(QString::fromUtf8(c.Text));
    // An assertion rather than an expectation: past it and the early return, the address is known
    // to hold a value and can be dereferenced.
    ASSERT_EQ(address.has_value(), c.Valid);
    if (!c.Valid)
        return;
    EXPECT_EQ(address->Host, QString::fromUtf8(c.Host));
    EXPECT_EQ(address->Port, c.Port);
    // What the lines say reads back to the same address.
    const std::optional<BrokerAddress> again =
        ParseBrokerAddress(BrokerAddressText(address->Host, address->Port));
    // Host is held without brackets, so the text must put them back for IPv6: "::1" with 1883
    // written plainly would be "::1:1883", which the table lists as refused.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Host, address->Host);
    EXPECT_EQ(again->Port, address->Port);
}

// A missing port becomes 1883, with or without brackets. Ports 0 and 65536 fall just outside the
// range, while "000001883" is refused although its value, 1883, lies inside it. Brackets must hold
// an IPv6 address, and an IPv6 address with a port must have them, since its own colons would hide
// where the port starts.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokerAddressTest,
    testing::Values(AddressCase{"NameAndPort", "broker.lan:1884", true, "broker.lan", 1884},
                    AddressCase{"NameAlone", "broker", true, "broker", 1883},
                    AddressCase{"Ipv4", "192.168.1.20:8883", true, "192.168.1.20", 8883},
                    AddressCase{"Ipv6Loopback", "[::1]:1883", true, "::1", 1883},
                    AddressCase{"Ipv6Alone", "[fe80::1]", true, "fe80::1", 1883},
                    AddressCase{"Ipv6Mapped", "[::ffff:127.0.0.1]:1", true, "::ffff:127.0.0.1", 1},
                    AddressCase{"HighestPort", "h:65535", true, "h", 65535},
                    AddressCase{"PortZero", "h:0", false, "", 0},
                    AddressCase{"PortTooHigh", "h:65536", false, "", 0},
                    AddressCase{"PortTooLong", "h:000001883", false, "", 0},
                    AddressCase{"Ipv6WithoutBrackets", "::1:1883", false, "", 0},
                    AddressCase{"BracketsNotIpv6", "[broker]:1883", false, "", 0},
                    AddressCase{"BracketsIpv4", "[127.0.0.1]:1883", false, "", 0},
                    AddressCase{"Empty", "", false, "", 0},
                    AddressCase{"PortAlone", ":1883", false, "", 0},
                    AddressCase{"TrailingColon", "broker:", false, "", 0},
                    AddressCase{"Scheme", "mqtt://broker:1883", false, "", 0},
                    AddressCase{"Blank", "bro ker:1883", false, "", 0},
                    AddressCase{"OptionLike", "-h:1883", false, "", 0}),
    [](const testing::TestParamInfo<AddressCase>& info) { return info.param.Name; });

// Port is the path or name of a serial device here, not a TCP port number.
struct ClientIdCase {
    const char* Name;
    const char* HostName;
    const char* Port;
    const char* Id;
};

void PrintTo(const ClientIdCase& c, std::ostream* os) {
    *os << c.Name;
}

class DefaultClientIdTest : public testing::TestWithParam<ClientIdCase> {};

// The second check ties the two functions together: a proposed identifier must pass the same
// validation as a typed one.
TEST_P(DefaultClientIdTest, KeepsOnlyAllowedCharacters) {
    const ClientIdCase& c = GetParam();
    const QString id =
        DefaultMqttClientId(QString::fromUtf8(c.HostName), QString::fromUtf8(c.Port));
    EXPECT_EQ(id, QString::fromUtf8(c.Id));
    EXPECT_TRUE(IsValidMqttClientId(id));
}

// The host name stops at its first dot and the device loses its folders. A run of refused
// characters becomes one underscore: the blank, "à" and blank of "cave à vin" give "cave_vin",
// while the separate colons and dot of "0000:00:14.0" give "0000_00_14_0". "korvanel" replaces a
// host with nothing usable, and stands alone when the device has nothing either.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultClientIdTest,
    testing::Values(
        ClientIdCase{"ByIdName", "cave",
                     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                     "cave-usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        ClientIdCase{"KernelName", "serre", "/dev/ttyUSB0", "serre-ttyUSB0"},
        ClientIdCase{"ComName", "salon", "COM1", "salon-COM1"},
        ClientIdCase{"DomainDropped", "cave.maison.lan", "ttyS0", "cave-ttyS0"},
        ClientIdCase{"ByPathColons", "pi", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0",
                     "pi-pci-0000_00_14_0-usb-0_2_1_0"},
        ClientIdCase{"AccentsAndBlanks", "cave à vin", "/tmp/ma carte", "cave_vin-ma_carte"},
        ClientIdCase{"NoHostName", "", "/dev/ttyACM0", "korvanel-ttyACM0"},
        ClientIdCase{"NothingUsable", "???", "///", "korvanel"}),
    [](const testing::TestParamInfo<ClientIdCase>& info) { return info.param.Name; });

TEST(MqttClientIdTest, TypedIdentifiersStayInTheTopicAlphabet) {
    EXPECT_TRUE(IsValidMqttClientId(QStringLiteral("cave_1-a")));
    // In MQTT a slash separates topic levels and "+" and "#" are wildcards, so an identifier
    // holding them would change the meaning of a topic built from it.
    for (const char* bad : {"", "a/b", "a+b", "a#", "cave à vin", "a b", "a.b"})
        EXPECT_FALSE(IsValidMqttClientId(QString::fromUtf8(bad))) << bad;
    // Every character is allowed here, so the refusal can come from the length alone.
    EXPECT_FALSE(IsValidMqttClientId(QString(129, u'a')));
}

struct PayloadCase {
    const char* Name;
    double Value;
    const char* Payload;
};

void PrintTo(const PayloadCase& c, std::ostream* os) {
    *os << c.Name;
}

class NumberPayloadTest : public testing::TestWithParam<PayloadCase> {};

TEST_P(NumberPayloadTest, RecordsDecimalsWithAPoint) {
    EXPECT_EQ(MqttNumberPayload(GetParam().Value), QByteArray(GetParam().Payload));
}

// 20.125 is exact in binary, so "20.13" shows a half rounded away from zero. 0.30499999999999994
// lies just under a half yet must give "0.31", which plain rounding to two decimals would not.
// Trailing decimal zeros go, but those of 100 stay, and -0.001 must not leave "-0".
INSTANTIATE_TEST_SUITE_P(
    Table, NumberPayloadTest,
    testing::Values(PayloadCase{"Half", 22.5, "22.5"}, PayloadCase{"Whole", 22.0, "22"},
                    PayloadCase{"TwoDecimals", 21.25, "21.25"},
                    PayloadCase{"RoundedAsTheRecord", 20.125, "20.13"},
                    PayloadCase{"SumNoise", 0.30499999999999994, "0.31"},
                    PayloadCase{"Negative", -3.5, "-3.5"}, PayloadCase{"NegativeZero", -0.001, "0"},
                    PayloadCase{"Zero", 0.0, "0"}, PayloadCase{"Hundred", 100.0, "100"},
                    PayloadCase{"BoardLowest", -55.0, "-55"}),
    [](const testing::TestParamInfo<PayloadCase>& info) { return info.param.Name; });

class PasswordFileTest : public testing::Test {
protected:
    // Each call replaces the same file. The content is on disk once the path is returned, because
    // QFile flushes and closes when it is destroyed.
    QString write(const QByteArray& content) {
        const QString path = folder.filePath(QStringLiteral("mot-de-passe"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QTemporaryDir folder;
};

TEST_F(PasswordFileTest, FirstLineWithoutItsEnd) {
    QString error;
    EXPECT_EQ(ReadMqttPassword(write("s3cret\n"), &error), QByteArray("s3cret"));
    EXPECT_EQ(ReadMqttPassword(write("s3cret\r\nsecond line\n"), &error), QByteArray("s3cret"));
    EXPECT_EQ(ReadMqttPassword(write("sans fin de ligne"), &error),
              QByteArray("sans fin de ligne"));
}

TEST_F(PasswordFileTest, UnusableFilesAreSaidWithoutTheirContent) {
    QString error;
    EXPECT_FALSE(ReadMqttPassword(write(""), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("vide"))) << error.toStdString();
    // An empty first line is refused even though text follows, and the message must not quote that
    // text: it may be the password.
    EXPECT_FALSE(ReadMqttPassword(write("\nsecret-on-line-two\n"), &error));
    EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << error.toStdString();

    EXPECT_FALSE(ReadMqttPassword(folder.filePath(QStringLiteral("absent")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("absent"))) << error.toStdString();
    EXPECT_FALSE(ReadMqttPassword(folder.path(), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("mot de passe MQTT illisible")));

    // A FIFO in the file's place must not hold the caller until someone writes.
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // blocking open would hang the test instead of failing it.
    EXPECT_FALSE(ReadMqttPassword(fifo, &error));

    // Root reads files whatever their permission bits, so the refusal can be provoked for ordinary
    // users only.
    if (::geteuid() != 0) {
        const QString locked = write("secret");
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        EXPECT_FALSE(ReadMqttPassword(locked, &error));
    }
}

} // namespace
