#include "EComPort.h"
#include "PortDiagnosis.h"
#include "PtyPair.h"
#include "TComPort.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The real opening through TComPort: its first line as documented, and a second line from
// what the system shows.
namespace {

struct Failure {
    std::string first;
    std::string second;
};

Failure split(const std::string& text) {
    const auto end = text.find('\n');
    if (end == std::string::npos)
        return {text, {}};
    return {text.substr(0, end), text.substr(end + 1)};
}

// As the window's box shows it: the port's failure, with the hint asked for then.
std::string openingError(const QString& path) {
    TComPort port;
    port.Port = path;
    try {
        port.Open();
    } catch (const EComPort& error) {
        return WithHint(error, path).what();
    }
    return "opened";
}

// Another program that opens the port for itself, as this one does, until it is let go.
class Holder {
public:
    explicit Holder(const QString& path) {
        const QByteArray node = QFile::encodeName(path);
        int ready[2];
        if (::pipe(ready) < 0 || ::pipe(hold) < 0)
            throw std::runtime_error("pipe failed");
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, "porteur");
            const int fd = ::open(node.constData(), O_RDWR | O_NOCTTY);
            const char state = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            ::close(hold[1]);
            ssize_t sent = ::write(ready[1], &state, 1);
            char nothing = 0;
            // Held until the test closes its end.
            sent += ::read(hold[0], &nothing, 1);
            ::_exit(sent > 0 ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        char state = 0;
        held = ::read(ready[0], &state, 1) == 1 && state == 'y';
        ::close(ready[0]);
    }
    ~Holder() {
        ::close(hold[1]);
        ::waitpid(pid, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid = -1;
    bool held = false;

private:
    int hold[2] = {-1, -1};
};

// The opening as an account without rights on the port sees it: in a child that has dropped
// root for nobody's uid and gid, with no other group.
std::string openingErrorAs(uid_t uid, gid_t gid, const QString& path) {
    int result[2];
    if (::pipe(result) < 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        std::string text = "could not drop root";
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)
            text = openingError(path);
        const ssize_t sent = ::write(result[1], text.data(), text.size());
        ::_exit(sent == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(result[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

TEST(OpeningFailure, PortOwnedByAnotherGroupNamesThatGroup) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "dropping to another account needs root";
    const group* dialout = ::getgrnam("dialout");
    const passwd* nobody = ::getpwnam("nobody");
    if (!dialout || !nobody)
        GTEST_SKIP() << "no dialout group or nobody account";
    const std::string groupName = dialout->gr_name;
    const std::string userName = nobody->pw_name;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    PtyPair pty;
    const QByteArray node = QFile::encodeName(pty.SlavePath());
    ASSERT_EQ(::chown(node.constData(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(node.constData(), 0660), 0);

    const Failure failure = split(openingErrorAs(uid, gid, pty.SlavePath()));
    EXPECT_EQ(failure.first, "Unable to open com port (win error code: 13)");
    EXPECT_EQ(failure.second, "Accès refusé : " + pty.SlavePath().toStdString() +
                                  " appartient au groupe " + groupName +
                                  " ; ajoutez-y votre compte (sudo usermod -aG " + groupName + " " +
                                  userName + "), puis fermez la session et rouvrez-la.");
}

TEST(OpeningFailure, MissingPortListsThePresentOnes) {
    // A pty number past the kernel's limit: a closed pty's own number may be taken again at
    // once by a test running beside this one.
    const QString gone = QStringLiteral("/dev/pts/999999");
    const Failure failure = split(openingError(gone));
    EXPECT_EQ(failure.first, "Unable to open com port (win error code: 2)");
    const std::string start = "Le port " + gone.toStdString() + " n'existe pas ; ";
    EXPECT_EQ(failure.second.substr(0, start.size()), start);
    // The same verdict as the report prints.
    const QStringList report = DiagnosisReport(gone);
    EXPECT_TRUE(report.contains(QStringLiteral("Port : PROBLÈME — ") +
                                QString::fromStdString(failure.second)))
        << report.join('\n').toStdString();
}

TEST(OpeningFailure, BusyPortNamesTheProgramHoldingIt) {
    const PtyPair pty;
    const Holder other(pty.SlavePath());
    ASSERT_TRUE(other.held);
    const Failure failure = split(openingError(pty.SlavePath()));
    EXPECT_EQ(failure.first, "Unable to open com port (win error code: 11)");
    // A copy of this test program that renamed itself "porteur": named by its program.
    const std::string program =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    EXPECT_EQ(failure.second, "Le port est déjà utilisé par " + program + " (processus " +
                                  std::to_string(other.pid) +
                                  ") : fermez ce programme, puis réessayez.");
}

// The kernel knows this holder as "korvanel-porteu"; the user knows the program by its name.
TEST(OpeningFailure, BusyPortNamesALongProgramNameWhole) {
    const PtyPair pty;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("korvanel-porteur-de-la-carte"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANEL_PORT_HOLDER), program));
    QProcess holder;
    holder.start(program, {pty.SlavePath()});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readAllStandardOutput(), "open\n");

    const Failure failure = split(openingError(pty.SlavePath()));
    EXPECT_EQ(failure.second, "Le port est déjà utilisé par korvanel-porteur-de-la-carte "
                              "(processus " +
                                  std::to_string(holder.processId()) +
                                  ") : fermez ce programme, puis réessayez.");
    holder.terminate();
    EXPECT_TRUE(holder.waitForFinished(10000));
}

} // namespace
