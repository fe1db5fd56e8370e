#pragma once

#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Takes capabilities out of the calling thread's effective set for a scope, so that a test run
// as root meets the checks an ordinary user meets (file modes, a tty's exclusive flag). They
// stay permitted and come back at the end of the scope. Without capabilities it changes nothing.
class DroppedCapabilities {
public:
    explicit DroppedCapabilities(std::initializer_list<int> capabilities) {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        for (const int capability : capabilities)
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        dropped = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~DroppedCapabilities() {
        if (dropped)
            ::syscall(SYS_capset, &header, saved);
    }
    DroppedCapabilities(const DroppedCapabilities&) = delete;
    DroppedCapabilities& operator=(const DroppedCapabilities&) = delete;

    bool Dropped() const { return dropped; }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
};
