#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Why `output` must not be written, in French, or nullopt when it may be: it is one of the
// `inputs` (the same file after following links, under any spelling, standard output included),
// or it is a file the viewer would read as a temperature log, with its header or without.
// "-" names standard output as an output and standard input as an input.
std::optional<QString> OutputRefusal(const QString& output, const QStringList& inputs);

// Writes an export. A regular file (or a new one) is written through a temporary file renamed
// over `path` once whole, so that a failed export leaves the file that was there untouched.
// Standard output ("-", or a path that is it) and anything that is not a regular file (a
// device, a FIFO) are written straight into and never replaced. `fill` writes the content and
// returns false when a write failed. `reason` gets why it failed, in French.
bool WriteOutput(const QString& path, const std::function<bool(QIODevice&)>& fill, QString* reason);
