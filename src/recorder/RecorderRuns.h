#pragma once

#include "RecorderOptions.h"

class TerminationSignals;

// What the program does once its command line is read; each returns the exit status.

// One line per check of the port and the system; 1 when a check finds a problem.
int RunPortDiagnosis(const RecorderOptions& options);
// Clears what the room left on its broker and says what it cleared.
int RunMqttForget(const RecorderOptions& options);
// Records until a stop signal; SIGHUP reopens the log.
int RunRecording(const RecorderOptions& options, TerminationSignals& stopSignals);
