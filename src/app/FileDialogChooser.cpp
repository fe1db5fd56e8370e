/*
 * Runs Qt's modal save dialog and turns the empty path it returns on cancel into nullopt; an
 * existing file is accepted without an overwrite question.
 */
#include "FileDialogChooser.h"

#include <QFileDialog>

std::optional<QString> FileDialogChooser::ChooseSaveFile(QWidget* parent,
                                                         const QString& startPath) {
    const QString path = QFileDialog::getSaveFileName(parent, QString(), startPath, QString(),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}
