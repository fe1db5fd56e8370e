#pragma once

#include <QColor>
#include <span>

enum class ControlKind { GroupBox, Label, Edit, PushButton, RadioButton, Image, Lamp };

// One control of the main window as laid out: where it sits (relative to its group, or to the
// client area when Parent is null), what it says, and how it starts.
struct ControlLayout {
    const char* Name;
    ControlKind Kind;
    const char* Parent;
    int Left, Top, Width, Height; // 0 x 0: the label sizes itself to its text
    const char* Text;             // UTF-8
    bool Enabled = true;
    bool Checked = false;
    // The text is a number written with a comma: it gets the regional decimal separator.
    bool RegionalNumber = false;
    // Font: pixel height (0: the window's), bold, italic, colour (invalid: the default).
    int FontHeight = 0;
    bool Bold = false;
    bool Italic = false;
    QColor Color = QColor();
};

// Every control of the main window, parents before their children.
std::span<const ControlLayout> MainWindowLayout();

// What a screen reader says for a control without a text of its own: the caption of the label
// or group box it belongs to.
struct AccessibleName {
    const char* Control;
    const char* Name; // UTF-8
};
std::span<const AccessibleName> MainWindowAccessibleNames();

// The window's client area; the outer 758 x 494 frame holds it with its borders and title bar.
inline constexpr int ClientWidth = 750;
inline constexpr int ClientHeight = 460;
