#include "EComPort.h"

EComPort::EComPort(const std::string& phrase, int errorCode)
    : std::runtime_error(phrase + " (win error code: " + std::to_string(errorCode) + ")"),
      code(errorCode) {}
