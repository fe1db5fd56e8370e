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

// Why a port that says it is busy is busy, as far as an opening can tell.
enum class BusyCause {
    Unknown,
    // The exclusive flag is set but no program holds the port's lock: a program ended without
    // clearing it while something else (a bridge such as socat or ser2net) keeps the tty open.
    StaleExclusiveFlag,
};

// "Unable to open com port", with a hint when the device is refused to this user or held by
// another program.
EComPort OpenFailure(int errorCode, BusyCause cause = BusyCause::Unknown);

// "Unable to open com port" for a name with a NUL character, which the system would cut there.
EComPort NulInPortName();
