#pragma once

#include "HistoryCommandLine.h"

// The chart of every room, drawn without a window, as the picture export shows it.
QByteArray DrawHistoryPicture(const HistoryDocument& document, QSize size);
