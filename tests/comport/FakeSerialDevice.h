#pragma once

#include "EComPort.h"
#include "SerialDevice.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// What a fake device shows and what it does; the test plays the line through it.
struct FakeLine {
    std::deque<unsigned char> Incoming;
    bool HungUp = false;
    int ReadError = 0;    // Read fails with it
    int WaitingError = 0; // the queue's fill level cannot be read
    int PurgeError = 0;
    int WriteError = 0;
    bool RefuseLine = false;
    std::vector<unsigned char> Written;

    int Opened = 0;
    int Released = 0;
    bool Watching = false;
    std::function<void()> OnActivity;

    // The watcher fires, as the notifier does when the line has something to report.
    void Notify() const {
        // A copy: the port may close the device, and with it this watcher, from inside it.
        if (Watching && OnActivity) {
            const std::function<void()> activity = OnActivity;
            activity();
        }
    }
    void Arrive(std::initializer_list<unsigned char> bytes) {
        Incoming.insert(Incoming.end(), bytes);
        Notify();
    }

    // A factory for TComPort that opens this line.
    SerialDeviceFactory Factory();
};

class FakeSerialDevice final : public SerialDevice {
public:
    explicit FakeSerialDevice(FakeLine& line) : line(line) { ++line.Opened; }
    ~FakeSerialDevice() override {
        ++line.Released;
        line.Watching = false;
        line.OnActivity = nullptr;
    }

    void SetQueueSizes(const TComBuffer&) override {}
    void SetLine(const LineSettings&) override {
        if (line.RefuseLine)
            throw EComPort("SetCommState function failed", EINVAL);
    }
    void SetTimeouts(const TComTimeouts&) override {}
    void Purge() override {
        if (line.PurgeError)
            throw EComPort("PurgeComm function failed", line.PurgeError);
    }
    void DropInput() override { line.Incoming.clear(); }

    int Write(const void* buffer, int count) override {
        if (line.WriteError)
            throw EComPort("WriteFile function failed", line.WriteError);
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        line.Written.insert(line.Written.end(), bytes, bytes + count);
        return count;
    }
    int Read(void* buffer, int count) override {
        if (line.ReadError)
            throw EComPort("ReadFile function failed", line.ReadError);
        if (line.Incoming.empty() && line.HungUp)
            throw EComPort("ReadFile function failed", EIO);
        const int n = std::min(count, static_cast<int>(line.Incoming.size()));
        std::copy_n(line.Incoming.begin(), n, static_cast<unsigned char*>(buffer));
        line.Incoming.erase(line.Incoming.begin(), line.Incoming.begin() + n);
        return n;
    }
    int Waiting() const override {
        if (line.WaitingError)
            throw EComPort("ClearCommError function failed", line.WaitingError);
        return static_cast<int>(line.Incoming.size());
    }
    int PendingOutput() const override { return 0; }
    bool HungUp() const override { return line.HungUp; }

    void SetWatcher(std::function<void()> onActivity) override {
        line.OnActivity = std::move(onActivity);
    }
    void SetWatching(bool on) override { line.Watching = on; }

private:
    FakeLine& line;
};

inline SerialDeviceFactory FakeLine::Factory() {
    return [this](const QString&, QObject*) -> std::unique_ptr<SerialDevice> {
        return std::make_unique<FakeSerialDevice>(*this);
    };
}
