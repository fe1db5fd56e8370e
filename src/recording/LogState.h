#pragma once

#include <QString>

// The open log file. The descriptor is released when the recording ends or with the state.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle() { Close(); }

    bool Valid() const { return fd >= 0; }
    int Fd() const { return fd; }
    int Release();
    void Close();

private:
    int fd = -1;
};

struct LogState {
    bool Recording = false;
    FileHandle LogHandle;
    QString NowTimeText;
    QString LastLoggedTime;

    // Ends a recording: the file is closed, the last time text is kept for the next one.
    void CloseLog();
};
