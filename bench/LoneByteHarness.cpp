// The cost of line noise: the main window with its port open on a pseudo-terminal whose other
// side sends one lone byte every millisecond (a board that answers nothing), for SECONDS.
//   korvanel_lone_bytes SECONDS [PERIOD_US]
// Prints the CPU the program used (every thread but the sender's) as a share of one core,
// the notifications handled, and the share scaled to exactly 1,000 bytes a second.
#include "Application.h"
#include "TComPort.h"
#include "Unit1.h"

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

double seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double processCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double monotonic() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return seconds(t);
}

// Sends one byte every period on its own thread, paced on absolute times, and keeps its own
// CPU time apart.
class NoiseSender {
public:
    NoiseSender(int master, long periodNs) : master(master), periodNs(periodNs) {}
    ~NoiseSender() { Stop(); }

    void Start() {
        thread = std::thread([this] { run(); });
    }
    void Stop() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
    double CpuSeconds() const { return cpu.load(); }
    long Sent() const { return sent.load(); }

private:
    void run() {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const unsigned char stray = 0xE5;
        while (!stop) {
            next.tv_nsec += periodNs;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            if (::write(master, &stray, 1) == 1)
                ++sent;
            timespec own{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
            cpu = seconds(own);
        }
    }

    int master;
    long periodNs;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<double> cpu{0.0};
    std::atomic<long> sent{0};
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: korvanel_lone_bytes SECONDS [PERIOD_US]\n");
        return 2;
    }
    const int seconds = std::max(1, std::atoi(argv[1]));
    const long periodUs = argc == 3 ? std::max(1L, std::atol(argv[2])) : 1000L;

    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) < 0) {
        std::perror("openpty");
        return 1;
    }
    termios raw{};
    ::tcgetattr(master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(master, TCSANOW, &raw);
    // The program's polls pile up unread on this side; never let a full queue block the sender.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    int appArgc = 1;
    TApplication app(appArgc, argv);
    TForm1 form;
    long notifications = 0;
    auto handler = form.ComPort1->OnRxChar;
    form.ComPort1->OnRxChar = [&](QObject* sender, int count) {
        ++notifications;
        handler(sender, count);
    };
    form.show();
    form.ComPort1->Port = QString::fromLocal8Bit(name);
    form.Button7->click();
    if (!form.ComPort1->Connected()) {
        std::fprintf(stderr, "the port %s did not open\n", name);
        return 1;
    }

    NoiseSender sender(master, periodUs * 1000);
    sender.Start();
    // A settling second, then the measured run.
    QTimer::singleShot(1000, &app, &QCoreApplication::quit);
    app.exec();
    notifications = 0;
    const long sentBefore = sender.Sent();
    const double cpuBefore = processCpu() - sender.CpuSeconds();
    const double start = monotonic();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = processCpu() - sender.CpuSeconds() - cpuBefore;
    const double wall = monotonic() - start;
    const long sent = sender.Sent() - sentBefore;
    sender.Stop();
    form.Button8->click();
    ::close(master);
    ::close(slave);

    const double rate = notifications / wall;
    std::printf("wall %.1f s, cpu %.3f s, bytes sent %ld, receive notifications %ld (%.0f a "
                "second), %.1f us of CPU each, readings %d\n",
                wall, cpu, sent, notifications, rate, notifications ? 1e6 * cpu / notifications : 0,
                form.Board.SampleCount);
    std::printf("cpu_percent %.2f\n", 100.0 * cpu / wall);
    std::printf("cpu_percent_at_1000 %.2f\n", rate > 0 ? 100.0 * cpu / wall * 1000.0 / rate : 0);
    return 0;
}
