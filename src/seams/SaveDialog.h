#pragma once

#include <QString>
#include <optional>

class QWidget;

// The file-save dialog goes through here, so that tests can answer it.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Modal; the chosen path, or nullopt when the user cancels.
    virtual std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& startPath) = 0;

    // The installed chooser; with none installed, every choice is cancelled.
    static FileChooser& Current();
    // Not owned; nullptr puts the default back.
    static void Install(FileChooser* chooser);
};

// The log's save dialog: the standard title, no filter, no default extension, no question when
// the file exists; it opens on the path chosen last time in this run.
class TSaveDialog {
public:
    QString FileName;

    // True when the user chose a file, now in FileName.
    bool Execute(QWidget* parent);
};
