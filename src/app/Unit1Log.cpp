// The log file's handlers.
#include "ErrorBoxes.h"
#include "LogError.h"
#include "MessageSink.h"
#include "Unit1.h"

#include <QPushButton>

void TForm1::ButtonSauvegardeClick() {
    if (Log.Recording)
        return;
    if (!SaveDialog1.Execute(this))
        return;
    // A log that cannot be made is said so; the user may choose again.
    if (const auto error = Log.OpenLog(SaveDialog1.FileName)) {
        ShowError(LogErrorText(*error), LogErrorCaption(*error));
        return;
    }
    ButtonSauvegarde->setEnabled(false);
}
