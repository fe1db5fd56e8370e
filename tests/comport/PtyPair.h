#pragma once

#include "EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A pseudo-terminal standing in for the board: the port opens the slave by its path, the test
// plays the board on the master. The test keeps a slave descriptor of its own to look at the
// line's settings and queue.
class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) < 0)
            throw std::runtime_error("openpty failed");
        path = QString::fromLocal8Bit(name);
        termios raw{};
        ::tcgetattr(master, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master, TCSANOW, &raw);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        ::close(slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const QString& SlavePath() const { return path; }
    int Slave() const { return slave; }

    // Unplugging the board.
    void CloseMaster() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    void Send(const std::vector<unsigned char>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (errno != EAGAIN && errno != EINTR)
                throw std::runtime_error("write to pty master failed");
        }
    }

    // What the port sent, as soon as count bytes have come or the time is up.
    std::vector<unsigned char> Receive(size_t count, int timeoutMs = 2000) const {
        std::vector<unsigned char> got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < count && clock.elapsed() < timeoutMs) {
            pollfd in{master, POLLIN, 0};
            if (::poll(&in, 1, 10) <= 0)
                continue;
            unsigned char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    int SlaveQueue() const {
        int n = -1;
        ::ioctl(slave, FIONREAD, &n);
        return n;
    }

    // Bytes written on the master reach the slave's queue a moment later.
    bool WaitSlaveQueue(int count, int timeoutMs = 2000) const {
        QElapsedTimer clock;
        clock.start();
        while (SlaveQueue() < count) {
            if (clock.elapsed() > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    termios SlaveSettings() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }

private:
    int master = -1;
    int slave = -1;
    QString path;
};
