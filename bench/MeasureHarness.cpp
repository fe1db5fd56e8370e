// Measures the whole program from inside a copy of its start-up (the windows are made as the
// program makes them), since the program itself takes no command line:
//   korvanel_measure first-paint RUNS      start to the main window's first paint, RUNS times
//   korvanel_measure bare-paint RUNS       the same for an empty window: Qt's own floor
//   korvanel_measure cpu SECONDS [DEVICE]  CPU used over SECONDS, the port open on DEVICE if given
#include "Application.h"
#include "TComPort.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Splits into two kinds of measurement, chosen in main by the first argument. For the paint modes,
// the program spawns itself once per run, hands the child a start time on its command line, reads
// five milestones back through a pipe and reduces each to its median. For the cpu mode, the
// windows run in this very process, and counters read before and after a timed event loop are
// subtracted. In both, the application object is made before any window and outlives it.
extern char** environ;

namespace {

// On Linux the steady clock is shared by the whole system, so a child can subtract a start time
// that its parent read.
long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// As the program does at start.
void loadWindowFont() {
    const QString face = QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf");
    // A machine without this font skips the step and still runs. Loading needs the application
    // object to exist already.
    if (QFile::exists(face))
        QFontDatabase::addApplicationFont(face);
}

// The three windows, made and shown as the program does.
struct Windows {
    // The font comes first, so that it is registered before any window is built. Each global
    // pointer is set before the next window is made, so a later constructor can already reach the
    // earlier windows.
    Windows() {
        loadWindowFont();
        form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        form2 = std::make_unique<TForm2shema1>();
        Form2shema1 = form2.get();
        form3 = std::make_unique<TForm3schema2>();
        Form3schema2 = form3.get();
    }
    // The body runs before the members are destroyed, so the globals are already null while the
    // windows go, in the order form3, form2, form1.
    ~Windows() {
        Form3schema2 = nullptr;
        Form2shema1 = nullptr;
        Form1 = nullptr;
    }
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2shema1> form2;
    std::unique_ptr<TForm3schema2> form3;
};

// Gives the field's value in kB, or -1 if the file can't be opened or has no such field. The name
// is passed without its colon, which is checked apart so that a longer name with the same
// beginning doesn't match. For "VmRSS:   5120 kB", strtol skips the blanks and stops at the unit,
// giving 5120.
long residentKb(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kb = std::strtol(line + length + 1, nullptr, 10);
    std::fclose(status);
    return kb;
}

// Notes when the first paint event reaches the watched widget, before the widget handles it. AtMs
// stays negative until then, which both guards against later paints and tells the caller that none
// came.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(long long start) : start(start) {}
    double AtMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && AtMs < 0) {
            AtMs = (monotonicNs() - start) / 1e6;
            // Quitting from a zero timer lets this paint event be delivered before the loop ends.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    long long start;
};

// One start, from the moment the launcher spawned this process. Prints the milestones in ms.
// `bare`: an empty window instead of the program's.
int firstPaintChild(long long start, bool bare, int argc, char** argv) {
    const auto since = [start] { return (monotonicNs() - start) / 1e6; };
    const double atMain = since();
    TApplication app(argc, argv);
    const double atApplication = since();
    std::unique_ptr<Windows> windows;
    std::unique_ptr<QWidget> empty;
    if (bare)
        empty = std::make_unique<QWidget>();
    else
        windows = std::make_unique<Windows>();
    QWidget* shown = bare ? empty.get() : windows->form1.get();
    const double atWindows = since();
    FirstPaint painted(start);
    // Installed before show(), so that no paint can slip by unseen.
    shown->installEventFilter(&painted);
    shown->show();
    const double atShow = since();
    // Ends the wait after ten seconds if nothing is painted; AtMs is then still -1 and the exit
    // code 1 tells the parent.
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    if (painted.AtMs < 0)
        return 1;
    // The parent's sscanf expects these five numbers in this order.
    std::printf("%.3f %.3f %.3f %.3f %.3f\n", atMain, atApplication, atWindows, atShow,
                painted.AtMs);
    return 0;
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty. For 4, 1, 3, 2 it
// averages the middle pair, 2 and 3, to 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int firstPaintRuns(int runs, bool bare) {
    std::vector<double> main, application, windows, show, paint;
    for (int i = 0; i < runs; ++i) {
        int out[2];
        // Close-on-exec drops both pipe ends in the child; only the duplicate on its standard
        // output survives.
        if (pipe2(out, O_CLOEXEC) != 0)
            return 1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Read before the spawn, so process creation and library loading count towards every
        // milestone.
        const long long start = monotonicNs();
        std::string startText = std::to_string(start);
        char self[] = "korvanel_measure";
        char child[] = "--first-paint-child";
        char bareArg[] = "bare";
        // Without `bare` the fourth entry is null and ends the list early, so the child gets three
        // arguments.
        char* args[] = {self, child, startText.data(), bare ? bareArg : nullptr, nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's own write end must be closed, or the read below would never reach end of
        // file.
        close(out[1]);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        // A failed spawn is tested first, since waitpid must not be called with a pid that was
        // never set.
        if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "start %d: the window was not painted\n", i + 1);
            return 1;
        }
        double m[5];
        if (std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &m[0], &m[1], &m[2], &m[3], &m[4]) !=
            5)
            return 1;
        main.push_back(m[0]);
        application.push_back(m[1]);
        windows.push_back(m[2]);
        show.push_back(m[3]);
        paint.push_back(m[4]);
        std::printf("start %2d: main %.1f ms, application %.1f ms, windows %.1f ms, shown %.1f ms, "
                    "first paint %.1f ms\n",
                    i + 1, m[0], m[1], m[2], m[3], m[4]);
    }
    std::printf("median: main %.1f ms, application %.1f ms, windows %.1f ms, shown %.1f ms\n",
                median(main), median(application), median(windows), median(show));
    std::printf("first_paint_ms %.1f\n", median(paint));
    return 0;
}

double cpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the program's event loop for `seconds` after a settling second and reports the CPU it
// used, with the port open on `device` when one is given.
int cpu(int seconds, const char* device, int argc, char** argv) {
    TApplication app(argc, argv);
    Windows windows;
    TForm1& form = *windows.form1;
    long notifications = 0;
    long readings = 0;
    auto handler = form.ComPort1->OnRxChar;
    // A reading is taken once its reply's burst is over, after the notification: the mark,
    // which turns at every reading, tells at the next notification.
    QString mark = form.Board.ReceptionMark;
    // Compares the mark with the last one seen, so calling it again without a change adds nothing.
    const auto countReadings = [&] {
        if (form.Board.ReceptionMark != mark) {
            mark = form.Board.ReceptionMark;
            ++readings;
        }
    };
    // Counting before the handler catches a reading completed since the previous notification;
    // counting after it catches one the handler itself took.
    form.ComPort1->OnRxChar = [&](QObject* sender, int count) {
        ++notifications;
        countReadings();
        handler(sender, count);
        countReadings();
    };
    form.show();
    if (device) {
        form.ComPort1->Port = QString::fromLocal8Bit(device);
        form.Button7->click();
        if (!form.ComPort1->Connected()) {
            std::fprintf(stderr, "the port %s did not open\n", device);
            return 1;
        }
    }
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    app.exec();
    // Drops what the settling second counted, and takes the current mark so that an earlier
    // reading isn't counted in the measured run.
    notifications = readings = 0;
    mark = form.Board.ReceptionMark;

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const long long start = monotonicNs();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Catches a last reading completed after the final notification.
    countReadings();
    const double wall = (monotonicNs() - start) / 1e9;
    const double cpu = cpuSeconds(after) - cpuSeconds(before);
    std::printf("wall %.1f s, cpu %.3f s (user %.3f s, system %.3f s), receive notifications %ld, "
                "readings %ld, last reading %.1f\n",
                wall, cpu,
                (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                    (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6,
                (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                    (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6,
                notifications, readings, form.Board.LastTemperature);
    // A share of one core: 0.3 s of CPU over 10 s gives 3.000, and several busy threads can pass
    // 100.
    std::printf("cpu_percent %.3f\n", 100.0 * cpu / wall);
    std::printf("rss_kb %ld\nrss_anon_kb %ld\n", residentKb("VmRSS"), residentKb("RssAnon"));
    if (device && readings == 0) {
        std::fprintf(stderr, "no reading came in\n");
        return 1;
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: korvanel_measure first-paint RUNS\n"
                         "       korvanel_measure bare-paint RUNS\n"
                         "       korvanel_measure cpu SECONDS [DEVICE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--first-paint-child") == 0) {
        const long long start = std::atoll(argv[2]);
        const bool bare = argc >= 4 && std::strcmp(argv[3], "bare") == 0;
        // With a count of one, the application sees only the program name and not the harness's
        // own arguments.
        int childArgc = 1;
        return firstPaintChild(start, bare, childArgc, argv);
    }
    // Text that isn't a number becomes 0 and is raised to 1, so the medians have at least one
    // value.
    if (argc == 3 && std::strcmp(argv[1], "first-paint") == 0)
        return firstPaintRuns(std::max(1, std::atoi(argv[2])), false);
    if (argc == 3 && std::strcmp(argv[1], "bare-paint") == 0)
        return firstPaintRuns(std::max(1, std::atoi(argv[2])), true);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "cpu") == 0) {
        int appArgc = 1;
        return cpu(std::max(1, std::atoi(argv[2])), argc == 4 ? argv[3] : nullptr, appArgc, argv);
    }
    return usage();
}
