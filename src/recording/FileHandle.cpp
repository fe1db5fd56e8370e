/*
 * Closing and moving rely on -1 meaning empty, so a second Close or one after Release does
 * nothing.
 */
#include "FileHandle.h"

#include <unistd.h>

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd = other.Release();
    }
    return *this;
}

int FileHandle::Release() {
    const int released = fd;
    fd = -1;
    return released;
}

void FileHandle::Close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
