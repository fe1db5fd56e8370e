/*
 * Lets the user pick a save path through a replaceable chooser, with Qt's own dialog when none is
 * installed.
 */
#include "SaveDialog.h"

#include <QFileDialog>

namespace {

class DialogChooser final : public FileChooser {
public:
    std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& startPath) override {
        const QString path = QFileDialog::getSaveFileName(
            parent, QString(), startPath, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }
};

DialogChooser realDialog;
FileChooser* installed = nullptr;

} // namespace

FileChooser& FileChooser::Current() {
    return installed ? *installed : realDialog;
}

// The chooser is not owned and must outlive its installation.
void FileChooser::Install(FileChooser* chooser) {
    installed = chooser;
}

bool TSaveDialog::Execute(QWidget* parent) {
    // The last accepted name is the dialog's starting point; a cancelled dialog leaves it
    // unchanged.
    const auto chosen = FileChooser::Current().ChooseSaveFile(parent, FileName);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}
