/*
 * Checks the port diagnosis against made-up systems, each built in a FakeSystem and read as the
 * account alice. One table of causes feeds three tests: the verdict of each check, the hint for a
 * failed opening, and the report, which must carry that same hint where a check finds a problem.
 * Further tests pin the report's full wording, the name given to the program holding a port, and
 * the line WithHint adds to a port's failure. Texts are compared whole, so a change of wording in
 * the diagnosis has to be made here too.
 */
#include "PortDiagnosis.h"
#include "FakeSystem.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using Verdict = PortCheck::Verdict;
constexpr Verdict ok = Verdict::Ok;
constexpr Verdict warn = Verdict::Warning;
constexpr Verdict bad = Verdict::Problem;

const QString ftdiById =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const QString ch340ById = QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");

// The part after the last slash of the stable path is the link's name, which is what UsbAdapter
// takes.
void ftdiAdapter(const FakeSystem& fake) {
    fake.UsbAdapter("1-1", "ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART",
                    ftdiById.section('/', -1));
}

// One row of the table: a system to build, an opening that failed on it, and what must be said.
// The row runs once in each of the three tests, on a fresh tree each time, so rows can't affect
// one another.
struct Cause {
    // Becomes the end of the test's name, so gtest needs it unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    std::function<void(const FakeSystem&)> build;
    // Whether Alice's session has the node's group.
    bool sessionInGroup;
    // Written as a user may give it: a full path, a bare "ttyUSB1", or a "COM" name. The hints
    // show the device meant, so "COM1" comes out as /dev/ttyS0 and "COM2" as /dev/ttyS1.
    QString port;
    // The errno of the opening. Only the hint's test uses it; the checks and the report look at
    // the system alone.
    int openError;
    // Ports présents, Port, Droits, brltty, ModemManager, Occupation.
    std::vector<Verdict> verdicts;
    // The whole hint in UTF-8, or empty where the system shows nothing that explains the failure.
    const char* hint;
};

// gtest looks for this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Cause& cause, std::ostream* out) {
    *out << cause.name;
}

class DiagnosisTable : public ::testing::TestWithParam<Cause> {
protected:
    // The row's build has to run first: the default group file is written only if the row made
    // none, and would otherwise hide the lack of one. The default gives the node's group the name
    // uucp and no members.
    void SetUp() override {
        GetParam().build(fake);
        // Alice is a member on file only where a row says so.
        if (!QFileInfo::exists(fake.File("/etc/group")))
            fake.Groups(QStringLiteral("uucp:x:%1:\n").arg(fake.NodeGroup));
    }
    SystemRoot root() const {
        // These are the groups the session holds, apart from the members written in /etc/group.
        // The two can disagree, and the row PermissionSessionPredatesGroup depends on it.
        return fake.AsAlice(GetParam().sessionInGroup ? QList<gid_t>{fake.NodeGroup}
                                                      : QList<gid_t>{});
    }
    FakeSystem fake;
};

TEST_P(DiagnosisTable, EachCheckGivesItsVerdict) {
    const Cause& cause = GetParam();
    const QList<PortCheck> checks = DiagnosePort(cause.port, root());
    std::vector<Verdict> verdicts;
    for (const PortCheck& check : checks)
        verdicts.push_back(check.Outcome);
    // Comparing whole lists also checks the number of checks and their order.
    EXPECT_EQ(verdicts, cause.verdicts);
}

TEST_P(DiagnosisTable, OpeningFailureSaysWhatToDo) {
    const Cause& cause = GetParam();
    // With the cause Unknown, the hint can rest only on the error code and on what the tree shows.
    EXPECT_EQ(
        OpeningFailureHint(cause.port, cause.openError, OpenCause::Unknown, root()).toStdString(),
        cause.hint);
}

// The report prints the same verdict that the opening failure gives.
TEST_P(DiagnosisTable, ReportCarriesTheHint) {
    const Cause& cause = GetParam();
    const QStringList report = DiagnosisReport(cause.port, root());
    // One line of report for each check. The count is asserted first, so a missing line shows as
    // such and not as a hint that wasn't found.
    ASSERT_EQ(report.size(), static_cast<qsizetype>(cause.verdicts.size()));
    // Only what the report can see without opening the port: a holder hidden from this
    // account is known to the opening alone.
    if (std::string(cause.hint).empty() ||
        std::find(cause.verdicts.begin(), cause.verdicts.end(), bad) == cause.verdicts.end())
        return;
    // One matching line is enough, since a row may have two problems and its hint speaks for one
    // of them. A line starts with its check's name, which is why only the verdict mark and the end
    // of the line are compared.
    bool found = false;
    for (const QString& line : report)
        found = found || (line.contains(QStringLiteral(" : PROBLÈME — ")) &&
                          line.endsWith(QString::fromUtf8(cause.hint)));
    EXPECT_TRUE(found) << report.join('\n').toStdString();
}

const Cause causes[] = {
    {"Healthy", ftdiAdapter, true, ftdiById, EIO, {ok, ok, ok, ok, ok, ok}, ""},
    {"PermissionOtherGroup",
     ftdiAdapter,
     false,
     "/dev/ttyUSB0",
     EACCES,
     {ok, ok, bad, ok, ok, ok},
     "Accès refusé : /dev/ttyUSB0 appartient au groupe uucp ; ajoutez-y votre compte "
     "(sudo usermod -aG uucp alice), puis fermez la session et rouvrez-la."},
    {"PermissionSessionPredatesGroup",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         // Alice is in the group on file while the row's session is not. Adding her to the group
         // again would change nothing, so the hint asks for a new session instead of a usermod
         // command.
         fake.Groups(QStringLiteral("dialout:x:%1:bob,alice\n").arg(fake.NodeGroup));
     },
     false,
     "/dev/ttyUSB0",
     EACCES,
     {ok, ok, bad, ok, ok, ok},
     "Accès refusé : le compte alice est bien dans le groupe dialout, mais cette session a été "
     "ouverte avant ; fermez la session et rouvrez-la."},
    {"MissingUsbNumber",
     ftdiAdapter,
     true,
     "ttyUSB1",
     ENOENT,
     {ok, bad, ok, ok, ok, ok},
     "Le port /dev/ttyUSB1 n'existe pas ; l'adaptateur USB présent a un nom stable, qui ne "
     "change pas d'un branchement à l'autre : "
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (FT232R USB UART, FTDI)."},
    {"MissingUsbNumberAmongOthers",
     [](const FakeSystem& fake) {
         // With two USB adapters the sentence turns plural and lists both stable names. ttyS0 is
         // no USB port, so it goes apart under "Autres ports".
         ftdiAdapter(fake);
         fake.UsbAdapter("1-2", "ttyACM0", "cdc_acm", "2341", "0043", "Arduino", "Arduino Uno",
                         "usb-Arduino_Uno_7563-if00");
         fake.KernelTty("ttyS0", "../../../devices/pnp0/00:05", "4:64", "4");
         fake.Node("ttyS0");
     },
     true,
     "/dev/ttyACM1",
     ENOENT,
     {ok, bad, ok, ok, ok, ok},
     "Le port /dev/ttyACM1 n'existe pas ; les adaptateurs USB présents ont des noms stables, "
     "qui ne changent pas d'un branchement à l'autre : "
     "/dev/serial/by-id/usb-Arduino_Uno_7563-if00 (Arduino Uno, Arduino), "
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (FT232R USB UART, FTDI). "
     "Autres ports : /dev/ttyS0."},
    {"MissingByName",
     [](const FakeSystem& fake) {
         // "COM2" is /dev/ttyS1, not a USB number that moves between pluggings, so the hint lists
         // the ports present without the advice on stable names. The adapter appears once, by its
         // stable name; its /dev/ttyUSB0 is left out.
         ftdiAdapter(fake);
         fake.KernelTty("ttyS0", "../../../devices/pnp0/00:05", "4:64", "4");
         fake.Node("ttyS0");
     },
     true,
     "COM2",
     ENOENT,
     {ok, bad, ok, ok, ok, ok},
     "Le port /dev/ttyS1 n'existe pas ; ports présents : "
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 (FT232R USB UART, FTDI), "
     "/dev/ttyS0."},
    {"MissingNothingPresent",
     [](const FakeSystem&) {},
     true,
     "COM1",
     ENOENT,
     {warn, bad, ok, ok, ok, ok},
     "Le port /dev/ttyS0 n'existe pas ; aucun port série n'est présent : branchez "
     "l'adaptateur."},
    {"UartSlotWithoutChip",
     [](const FakeSystem& fake) {
         // The last argument "0" means no chip, as against "4" for a real one. The node exists,
         // yet the slot doesn't count as a port present: the first check warns, and the hint ends
         // as it does on an empty system.
         fake.KernelTty("ttyS0", "../../../devices/platform/serial8250", "4:64", "0");
         fake.Node("ttyS0");
     },
     true,
     "COM1",
     EIO,
     {warn, bad, ok, ok, ok, ok},
     "Le port /dev/ttyS0 existe, mais aucun circuit série n'est derrière ; aucun port série "
     "n'est présent : branchez l'adaptateur."},
    {"BrlttyTookTheAdapter",
     [](const FakeSystem& fake) {
         // The rules file is what shows brltty as installed. The adapter is on the USB bus but has
         // neither tty nor driver, so the lost port is blamed on brltty and not on an unplugged
         // adapter.
         fake.Write("/usr/lib/udev/rules.d/85-brltty.rules", "# braille\n");
         fake.UsbAdapter("1-3", {}, {}, "1a86", "7523", "1a86", "USB Serial");
         fake.Folder("/sys/devices/pci0000:00/usb1/1-3/1-3:1.0");
     },
     true,
     "/dev/ttyUSB0",
     ENOENT,
     {warn, bad, ok, bad, ok, ok},
     "brltty (service des afficheurs braille) s'empare de l'adaptateur 1a86:7523 (USB Serial) "
     "dès qu'il apparaît, et son port disparaît ; arrêtez-le (sudo systemctl stop "
     "brltty-udev.service brltty.service && sudo systemctl mask brltty-udev.service "
     "brltty.service, ou sudo apt remove brltty), puis débranchez et rebranchez "
     "l'adaptateur."},
    {"ModemManagerHoldsThePort",
     [](const FakeSystem& fake) {
         fake.UsbAdapter("1-4", "ttyUSB0", "ch341", "1a86", "7523", "1a86", "USB Serial",
                         ch340ById.section('/', -1));
         // Both the ModemManager check and Occupation find a problem here. The hint is
         // ModemManager's, as its remedy, a udev rule or stopping the service, is more use than
         // asking to close a program.
         fake.Process(812, "ModemManager", {"/dev/ttyUSB0"});
     },
     true,
     ch340ById,
     EBUSY,
     {ok, ok, ok, ok, bad, bad},
     "ModemManager occupe le port : il sonde les nouveaux ports avec des commandes de modem ; "
     "faites-lui ignorer l'adaptateur par la règle udev ATTRS{idVendor}==\"1a86\", "
     "ATTRS{idProduct}==\"7523\", ENV{ID_MM_DEVICE_IGNORE}=\"1\" dans "
     "/etc/udev/rules.d/99-korvanel.rules, ou arrêtez-le (sudo systemctl disable --now "
     "ModemManager), puis rebranchez l'adaptateur."},
    {"ModemManagerMayProbe",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         // It runs but has no port open, so this is a warning, and a warning alone gives no hint
         // for an opening that failed with EIO.
         fake.Process(812, "ModemManager", {});
     },
     true,
     "/dev/ttyUSB0",
     EIO,
     {ok, ok, ok, ok, warn, ok},
     ""},
    {"ModemManagerTold",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         fake.Process(812, "ModemManager", {});
         // udev names its database files by device type and number, so c188:0 must be the number
         // the fake gives ttyUSB0. With the mark in it, the warning of the row above becomes ok.
         fake.Write("/run/udev/data/c188:0", "E:ID_MM_DEVICE_IGNORE=1\nG:systemd\n");
     },
     true,
     "/dev/ttyUSB0",
     EIO,
     {ok, ok, ok, ok, ok, ok},
     ""},
    {"HeldByAnotherProgram",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         // systemd holds something other than the port, and minicom has the port second among its
         // files. The search must compare each open file's target and not stop at the first.
         fake.Process(1, "systemd", {"/dev/null"});
         fake.Process(4242, "minicom", {"/dev/pts/3", "/dev/ttyUSB0"});
     },
     true,
     ftdiById,
     EBUSY,
     {ok, ok, ok, ok, ok, bad},
     "Le port est déjà utilisé par minicom (processus 4242) : fermez ce programme, puis "
     "réessayez."},
    {"HeldByTwoPrograms",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         // Neither process shows a lock, so nothing tells which one blocks the opening: both are
         // named and the sentence turns plural.
         fake.Process(4242, "minicom", {"/dev/ttyUSB0"});
         fake.Process(4243, "picocom", {"/dev/ttyUSB0"});
     },
     true,
     ftdiById,
     EBUSY,
     {ok, ok, ok, ok, ok, bad},
     "Le port est déjà utilisé par minicom (processus 4242), picocom (processus 4243) : "
     "fermez ces programmes, puis réessayez."},
    {"HeldByOneWithTheLockAndOpenByAnother",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         fake.Process(4242, "minicom", {"/dev/ttyUSB0"});
         fake.Process(4243, "korvanel", {"/dev/ttyUSB0"});
         // The FLOCK line is all that sets 4243 apart from 4242. The process with the lock is the
         // one to close, though it has the higher number; the other is only mentioned as having
         // the port open.
         fake.Write("/proc/4243/fdinfo/3",
                    "pos:\t0\nflags:\t02004002\nlock:\t1: FLOCK  ADVISORY  WRITE 4243 "
                    "00:05:90 0 EOF\n");
     },
     true,
     ftdiById,
     EWOULDBLOCK,
     {ok, ok, ok, ok, ok, bad},
     "Le port est déjà utilisé par korvanel (processus 4243) : fermez ce programme, puis "
     "réessayez. Il est aussi ouvert par minicom (processus 4242), ce qui à soi seul "
     "n'empêche pas de l'ouvrir."},
    {"HeldByTheRecordersService",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         fake.Process(812, "korvanel-enregi", {"/dev/ttyUSB0"});
         fake.Write("/proc/812/fdinfo/3", "lock:\t1: FLOCK  ADVISORY  WRITE 812 0 EOF\n");
         // The last part of the cgroup path is the systemd unit, and its name without ".service"
         // is what the stop command takes. The \x2d in the slice is systemd's escape for a hyphen
         // and must not reach the hint.
         fake.Write("/proc/812/cgroup", "0::/system.slice/system-korvanel\\x2denregistreur.slice/"
                                        "korvanel-enregistreur@salon.service\n");
     },
     true,
     ftdiById,
     EWOULDBLOCK,
     {ok, ok, ok, ok, ok, bad},
     "Le port est déjà utilisé par korvanel-enregi (processus 812) : fermez ce programme, puis "
     "réessayez. korvanel-enregi (processus 812) est le service d'enregistrement : sudo "
     "systemctl stop korvanel-enregistreur@salon l'arrête."},
    {"HeldByModemManagerUnseen",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         // Nothing shows this process on the port, so Occupation stays ok and ModemManager only
         // gets a warning. EBUSY still proves a holder, and the hint names ModemManager with "sans
         // doute".
         fake.Process(812, "ModemManager", {}, false);
     },
     true,
     "/dev/ttyUSB0",
     EBUSY,
     {ok, ok, ok, ok, warn, ok},
     "Le port est déjà utilisé, sans doute par ModemManager, qui sonde les nouveaux ports avec "
     "des commandes de modem ; faites-lui ignorer l'adaptateur par la règle udev "
     "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\" "
     "dans /etc/udev/rules.d/99-korvanel.rules, ou arrêtez-le (sudo systemctl disable --now "
     "ModemManager), puis rebranchez l'adaptateur."},
    {"HeldByAnotherAccount",
     [](const FakeSystem& fake) {
         ftdiAdapter(fake);
         // The fake lists minicom as the holder, but the last argument keeps that out of alice's
         // sight: all six checks are ok. The hint then can't name the program and gives the sudo
         // command that can.
         fake.Process(4242, "minicom", {"/dev/ttyUSB0"}, false);
     },
     true,
     "/dev/ttyUSB0",
     EBUSY,
     {ok, ok, ok, ok, ok, ok},
     "Le port est déjà utilisé par un autre programme : fermez ce programme, puis réessayez. "
     "sudo fuser -v /dev/ttyUSB0 le nomme."},
};

// The generator puts the row's name in the test's name, where gtest would otherwise put the row's
// index.
INSTANTIATE_TEST_SUITE_P(Causes, DiagnosisTable, ::testing::ValuesIn(causes),
                         [](const ::testing::TestParamInfo<Cause>& info) {
                             return std::string(info.param.name);
                         });

TEST(DiagnosisReport, WithoutAPortChecksWhatConcernsEveryPort) {
    const FakeSystem fake;
    ftdiAdapter(fake);
    // An empty port leaves out Port, Droits and Occupation, which need a node to look at; the
    // other three keep their order.
    EXPECT_EQ(DiagnosisReport({}, fake.AsAlice({})),
              (QStringList{"Ports présents : OK — " + ftdiById +
                               " (FT232R USB UART, FTDI), /dev/ttyUSB0 (FT232R USB UART, FTDI).",
                           "brltty : OK — brltty n'est pas installé.",
                           "ModemManager : OK — ModemManager ne tourne pas."}));
}

TEST(DiagnosisReport, HealthyPortReadsAsAWhole) {
    const FakeSystem fake;
    ftdiAdapter(fake);
    fake.Groups(QStringLiteral("dialout:x:%1:alice\n").arg(fake.NodeGroup));
    // mid(1) drops the "Ports présents" line, whose wording the test above already covers.
    EXPECT_EQ(DiagnosisReport("/dev/ttyUSB0", fake.AsAlice({fake.NodeGroup})).mid(1),
              (QStringList{"Port : OK — /dev/ttyUSB0 existe (FT232R USB UART, FTDI), pilote "
                           "ftdi_sio ; son nom stable, qui survit à un rebranchement : " +
                               ftdiById + ".",
                           "Droits : OK — Lecture et écriture permises à alice (groupe dialout).",
                           "brltty : OK — brltty n'est pas installé.",
                           "ModemManager : OK — ModemManager ne tourne pas.",
                           "Occupation : OK — Aucun programme n'a ouvert le port."}));
}

// A holder goes by the whole name of its program, which the kernel's name cuts at 15
// characters: from its executable, else from its command line.
struct HolderName {
    const char* name;
    // Target of the process's exe link; an empty string means no link is made, as when the link
    // can't be read.
    const char* exe;
    // argv[0] and the rest, NUL-separated as /proc shows them.
    QByteArray cmdline;
    const char* shown;
};

// gtest looks for this name.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const HolderName& c, std::ostream* out) {
    *out << c.name;
}

class HolderNameTest : public ::testing::TestWithParam<HolderName> {};

TEST_P(HolderNameTest, NamesTheWholeProgram) {
    const HolderName& c = GetParam();
    const FakeSystem fake;
    ftdiAdapter(fake);
    // This kernel name is exactly 15 characters long, "korvanel" (8), "-", "board" (5) and "-", so
    // it looks cut and the whole name has to come from elsewhere.
    fake.Process(2799, "korvanel-board-", {"/dev/ttyUSB0"});
    if (*c.exe)
        fake.Link("/proc/2799/exe", QString::fromUtf8(c.exe));
    if (!c.cmdline.isEmpty()) {
        // The block matters: the file is closed, and its bytes written out, when it goes out of
        // scope, before DiagnosePort reads the tree.
        QFile file(fake.File("/proc/2799/cmdline"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.cmdline);
    }
    const QString expected =
        QStringLiteral("Le port est déjà utilisé par %1 (processus 2799) : fermez ce programme, "
                       "puis réessayez.")
            .arg(QString::fromUtf8(c.shown));
    // Occupation is the last check for a given port, hence back() below.
    const QList<PortCheck> checks =
        DiagnosePort(QStringLiteral("/dev/ttyUSB0"), fake.AsAlice({fake.NodeGroup}));
    EXPECT_EQ(checks.back().Line(), QStringLiteral("Occupation : PROBLÈME — ") + expected);
    // The window's box says the same.
    EXPECT_EQ(OpeningFailureHint(QStringLiteral("/dev/ttyUSB0"), EBUSY, OpenCause::Unknown,
                                 fake.AsAlice({fake.NodeGroup})),
              expected);
}

// The lengths are given because a QByteArray made from a plain C string stops at the first NUL: 15
// + 1 + 6 + 1 = 23, and 33 + 1 + 6 + 1 + 6 + 1 = 48. In the first row argv[0] is itself cut, so
// the executable has to win over the command line. The second has the " (deleted)" that Linux adds
// to the link once the file is removed.
INSTANTIATE_TEST_SUITE_P(
    Holders, HolderNameTest,
    ::testing::Values(
        HolderName{"Executable", "/usr/bin/korvanel-board-simulator",
                   QByteArray("korvanel-board-\0--link\0", 23), "korvanel-board-simulator"},
        HolderName{"ReplacedExecutable",
                   "/usr/bin/korvanel-board-simulator (deleted)",
                   {},
                   "korvanel-board-simulator"},
        HolderName{"CommandLineOnly", "",
                   QByteArray("/opt/bin/korvanel-board-simulator\0--link\0/tmp/b\0", 48),
                   "korvanel-board-simulator"},
        HolderName{"KernelNameAlone", "", {}, "korvanel-board-"}),
    [](const ::testing::TestParamInfo<HolderName>& info) { return std::string(info.param.name); });

// What the port saw settles the hint, without a look at the system; other failures pass as
// they are.
TEST(WithHint, AddsTheLineAnOpeningsFailureCalls) {
    const FakeSystem fake;
    // The tree is empty, so no holder, node or group can be found. That is why the busy row names
    // no program and the refused one names no group.
    const SystemRoot root = fake.AsAlice({});
    const struct {
        const char* name;
        EComPort failure;
        std::string shown;
    } rows[] = {
        {"stale flag", OpenFailure(EBUSY, OpenCause::StaleExclusiveFlag),
         "Unable to open com port (win error code: 16)\nLe port est marqué exclusif mais aucun "
         "programme ne le tient : un programme arrêté sans le libérer l'a laissé ainsi pendant "
         "qu'un autre (socat, ser2net...) garde le port ouvert. Fermez ce dernier ou rebranchez "
         "l'adaptateur, puis réessayez."},
        {"NUL in the name", OpenFailure(EINVAL, OpenCause::NulInName),
         "Unable to open com port (win error code: 22)\nLe nom du port contient un caractère "
         "nul : retapez-le ou choisissez-le dans la liste de « Configurer »."},
        {"busy, holder unseen", OpenFailure(EBUSY),
         "Unable to open com port (win error code: 16)\nLe port est déjà utilisé par un autre "
         "programme : fermez ce programme, puis réessayez."},
        {"refused, nothing to see", OpenFailure(EACCES),
         "Unable to open com port (win error code: 13)\nAccès refusé : le système refuse ce port "
         "à ce compte."},
        {"missing", OpenFailure(ENOENT),
         "Unable to open com port (win error code: 2)\nLe port /dev/ttyUSB0 n'existe pas ; aucun "
         "port série n'est présent : branchez l'adaptateur."},
        {"out of memory", OpenFailure(ENOMEM), "Unable to open com port (win error code: 12)"},
        {"a write", EComPort("WriteFile function failed", EIO),
         "WriteFile function failed (win error code: 5)"},
    };
    // The added line must change the text only: the error code has to come through as it was, even
    // for the rows that gain no line.
    for (const auto& row : rows) {
        const EComPort shown = WithHint(row.failure, QStringLiteral("/dev/ttyUSB0"), root);
        EXPECT_EQ(shown.what(), row.shown) << row.name;
        EXPECT_EQ(shown.ErrorCode(), row.failure.ErrorCode()) << row.name;
    }
}

} // namespace
