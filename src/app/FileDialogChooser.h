/*
 * Puts Qt's file-save dialog behind FileChooser, with nullopt for a cancelled choice.
 */
#pragma once

#include "SaveDialog.h"

// The real file-save dialog.
class FileDialogChooser final : public FileChooser {
public:
    std::optional<QString> ChooseSaveFile(QWidget* parent, const QString& startPath) override;
};
