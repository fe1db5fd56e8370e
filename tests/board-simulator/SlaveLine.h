#pragma once

#include "UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The program's end of the line: the pseudo-terminal slave, opened and set raw as a port would.
class SlaveLine {
public:
    explicit SlaveLine(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
        if (!fd)
            throw std::system_error(errno, std::generic_category(), "open " + path);
        termios tio{};
        tcgetattr(fd.Get(), &tio);
        cfmakeraw(&tio);
        tcsetattr(fd.Get(), TCSANOW, &tio);
    }

    int Fd() const { return fd.Get(); }

    void Send(const Bytes& bytes) {
        if (::write(fd.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::system_error(errno, std::generic_category(), "write");
    }

    // The revents of one poll for input; 0 when the timeout passed.
    short WaitReadable(std::chrono::milliseconds timeout) const {
        pollfd pfd{fd.Get(), POLLIN, 0};
        return ::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0 ? pfd.revents : 0;
    }

    // What a single read returns once input is there; empty if nothing came in time.
    Bytes ReadSome(std::chrono::milliseconds timeout) {
        if (!(WaitReadable(timeout) & POLLIN))
            return {};
        Bytes buffer(256);
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buffer;
    }

    // Reads until count bytes came or the timeout passed.
    Bytes ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Bytes got;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            const Bytes some = ReadSome(left);
            if (some.empty())
                break;
            got.insert(got.end(), some.begin(), some.end());
        }
        return got;
    }

private:
    UniqueFd fd;
};
