#pragma once

#include <QString>

// Why the port failed, in French, from the errno of the failed call: one sentence.
QString PortReasonText(int error);
