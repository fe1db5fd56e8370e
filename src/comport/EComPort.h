#pragma once

#include <stdexcept>
#include <string>

// A serial-port failure: the phrase followed by " (win error code: N)", N the system's
// error number for the failed call, and, where one helps, a second line that says what to do.
class EComPort : public std::runtime_error {
public:
    EComPort(const std::string& phrase, int errorCode, const std::string& hint = {});
    int ErrorCode() const { return code; }

private:
    int code;
};

// "Unable to open com port", with a hint when the device is refused to this user or held by
// another program.
EComPort OpenFailure(int errorCode);
