#pragma once

#include "EComPort.h"
#include "PortDiagnosis.h"

#include <QString>
#include <functional>
#include <string>

// The EComPort that `action` raises as the window's box shows it, with the line that says what
// to do about portName; "no failure" when none is raised.
inline std::string ShownFailureOf(const std::function<void()>& action, const QString& portName) {
    try {
        action();
    } catch (const EComPort& error) {
        return WithHint(error, portName).what();
    }
    return "no failure";
}
