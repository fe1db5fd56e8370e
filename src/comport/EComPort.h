#pragma once

#include <stdexcept>
#include <string>

// A serial-port failure: the phrase followed by " (win error code: N)", N the system's
// error number for the failed call.
class EComPort : public std::runtime_error {
public:
    EComPort(const std::string& phrase, int errorCode);
    int ErrorCode() const { return code; }

private:
    int code;
};
