/*
 * Asks the installed chooser for a save path; the default one cancels at once and opens nothing.
 */
#include "SaveDialog.h"

namespace {

class NoChoice final : public FileChooser {
public:
    std::optional<QString> ChooseSaveFile(QWidget*, const QString&) override {
        return std::nullopt;
    }
};

NoChoice noChoice;
FileChooser* installedChooser = nullptr;

} // namespace

FileChooser& FileChooser::Current() {
    return installedChooser ? *installedChooser : noChoice;
}

void FileChooser::Install(FileChooser* chooser) {
    installedChooser = chooser;
}

bool TSaveDialog::Execute(QWidget* parent) {
    const auto chosen = FileChooser::Current().ChooseSaveFile(parent, FileName);
    if (!chosen)
        return false;
    // Also the start path of the next call; a cancel returns before this and keeps the previous
    // one.
    FileName = *chosen;
    return true;
}
