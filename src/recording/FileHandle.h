/*
 * Gives a descriptor one owner: copying is deleted, and a move empties its source through Release.
 */
#pragma once

// An owned file descriptor, closed with its owner.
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
    // Gives up ownership without closing; the caller must then close the returned descriptor.
    int Release();
    void Close();

private:
    int fd = -1;
};
