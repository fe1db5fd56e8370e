#pragma once

#include "EComPort.h"

#include <functional>
#include <string>

// The text of the EComPort that `action` raises, or "no failure".
inline std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EComPort& error) {
        return error.what();
    }
    return "no failure";
}
