#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Why `output` must not be written, in French, or nullopt when it may be: it is one of the
// `inputs` (the same file after following links, under any spelling), or it begins like a
// temperature log. Standard output ("-") is never refused.
std::optional<QString> OutputRefusal(const QString& output, const QStringList& inputs);

// Writes a file through a temporary one renamed over `path` once whole, so that a failed
// export leaves the file that was there untouched. `fill` writes the content and returns false
// when a write failed. `reason` gets why it failed, in French.
bool WriteAtomically(const QString& path, const std::function<bool(QIODevice&)>& fill,
                     QString* reason);
