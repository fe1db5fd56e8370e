/*
 * Holds the main window's starting state as constant data: one table of controls and one of
 * screen-reader names, each handed out as a span. TForm1::createControls walks the first table in
 * order, builds a widget from each row and stores it by name, then binds its members by looking
 * those names up and casting to the widget type. The second table is applied afterwards to the
 * widgets already stored. Names therefore tie the rows to each other, to the form's members and to
 * the accessible names, so a renamed row must be renamed in all of these.
 */
#include "Layout.h"

#include <array>

namespace {

using K = ControlKind;

// A valid colour makes createControl override the label's WindowText; rows that leave Color out
// hold an invalid QColor and keep the inherited one. Blue has the same components as
// TForm1::ReadoutColor, so changing one alone gives two different blues.
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);
const QColor Purple(128, 0, 128);

// Fields are positional, so Edit1's closing true, false, true means enabled, unchecked, regional
// number. A parent's row must precede its children's, which are placed relative to it: EditTH
// lands at x 656+8+8=672 and y 96+16+24=136. Button8, ButtonSauvegarde, GroupBox1 and
// GroupBoxThermostat start disabled, as Button8Click leaves them with the port closed; a disabled
// group also disables its children. ApplyScale measures caption room from these positions:
// 72-16-2=54 pixels for a temperature mark, 136-96-2=38 for a time mark.
const std::array Controls{
    // Chart scale.
    ControlLayout{"GroupBox1", K::GroupBox, nullptr, 560, 96, 89, 257, "Echelle", false},
    ControlLayout{"Label1", K::Label, "GroupBox1", 24, 16, 0, 0, "T max (°C)"},
    ControlLayout{"Edit1", K::Edit, "GroupBox1", 16, 32, 57, 21, "40,00", true, false, true},
    ControlLayout{"Label2", K::Label, "GroupBox1", 24, 56, 0, 0, "T min (°C)"},
    ControlLayout{"Edit2", K::Edit, "GroupBox1", 16, 72, 57, 21, "8,00", true, false, true},
    ControlLayout{"Label3", K::Label, "GroupBox1", 24, 104, 0, 0, "Période"},
    ControlLayout{"Edit3", K::Edit, "GroupBox1", 16, 120, 57, 21, "12,00", true, false, true},
    ControlLayout{"RadioButton4", K::RadioButton, "GroupBox1", 8, 144, 73, 17, "secondes"},
    ControlLayout{"RadioButton1", K::RadioButton, "GroupBox1", 8, 160, 73, 17, "minutes", true,
                  true},
    ControlLayout{"RadioButton2", K::RadioButton, "GroupBox1", 8, 176, 65, 17, "heure(s)"},
    ControlLayout{"RadioButton3", K::RadioButton, "GroupBox1", 8, 192, 65, 17, "jour(s)"},
    ControlLayout{"Button1", K::PushButton, "GroupBox1", 8, 216, 73, 33, "Valider"},
    // Live readout.
    ControlLayout{"GroupBox4", K::GroupBox, nullptr, 560, 8, 185, 81,
                  "Température / Témoin de réception "},
    ControlLayout{"Label6temp", K::Label, "GroupBox4", 8, 24, 0, 0, "20,0 °C", true, false, true,
                  32, true, false, Blue},
    // Serial port.
    ControlLayout{"GroupBox6", K::GroupBox, nullptr, 168, 8, 257, 81, "Port RS232C"},
    ControlLayout{"Button6", K::PushButton, "GroupBox6", 8, 16, 73, 57, "Configurer"},
    ControlLayout{"Button7", K::PushButton, "GroupBox6", 88, 16, 105, 25, "Ouvrir Port COM"},
    ControlLayout{"Button8", K::PushButton, "GroupBox6", 88, 48, 105, 25, "Fermer Port COM ",
                  false},
    ControlLayout{"ComLed1", K::Lamp, "GroupBox6", 224, 8, 25, 25, ""},
    ControlLayout{"ComLed2", K::Lamp, "GroupBox6", 224, 32, 25, 25, ""},
    ControlLayout{"ComLed3", K::Lamp, "GroupBox6", 224, 56, 25, 25, ""},
    ControlLayout{"Label7", K::Label, "GroupBox6", 200, 12, 0, 0, "Conn"},
    ControlLayout{"Label4", K::Label, "GroupBox6", 200, 36, 0, 0, "TX"},
    ControlLayout{"Label5", K::Label, "GroupBox6", 200, 60, 0, 0, "RX"},
    // Tick interval.
    ControlLayout{"GroupBox5", K::GroupBox, nullptr, 560, 360, 89, 57, "Echantillonnage"},
    ControlLayout{"Labelsamplingperiod", K::Label, "GroupBox5", 16, 24, 0, 0, "1,500 s", true,
                  false, true},
    // Clock.
    ControlLayout{"GroupBox2", K::GroupBox, nullptr, 432, 8, 121, 81, "Date / Heure"},
    ControlLayout{"Label7date", K::Label, "GroupBox2", 8, 24, 0, 0, "date", true, false, false, 16,
                  true},
    ControlLayout{"Label7time", K::Label, "GroupBox2", 8, 48, 0, 0, "heure", true, false, false, 16,
                  true, false, Red},
    // Log file.
    ControlLayout{"GroupBox3", K::GroupBox, nullptr, 656, 360, 89, 57, "Fichier"},
    ControlLayout{"ButtonSauvegarde", K::PushButton, "GroupBox3", 8, 16, 73, 33, "Enregistrer",
                  false},
    // Thermostat.
    ControlLayout{"GroupBoxThermostat", K::GroupBox, nullptr, 656, 96, 89, 257, "Thermostat",
                  false},
    ControlLayout{"GroupBoxTH", K::GroupBox, "GroupBoxThermostat", 8, 16, 73, 113, "TH (°C)"},
    ControlLayout{"EditTH", K::Edit, "GroupBoxTH", 8, 24, 57, 21, ""},
    ControlLayout{"ButtonWriteTH", K::PushButton, "GroupBoxTH", 8, 48, 57, 25, "Ecriture"},
    ControlLayout{"ButtonReadTH", K::PushButton, "GroupBoxTH", 8, 80, 57, 25, "Lecture"},
    ControlLayout{"GroupBoxTL", K::GroupBox, "GroupBoxThermostat", 8, 136, 73, 113, "TL (°C)"},
    ControlLayout{"EditTL", K::Edit, "GroupBoxTL", 8, 24, 57, 21, ""},
    ControlLayout{"ButtonWriteTL", K::PushButton, "GroupBoxTL", 8, 48, 57, 25, "Ecriture"},
    ControlLayout{"ButtonReadTL", K::PushButton, "GroupBoxTL", 8, 80, 57, 25, "Lecture"},
    // Circuit diagrams.
    ControlLayout{"GroupBoxSchema", K::GroupBox, nullptr, 72, 8, 89, 81, "Schémas"},
    ControlLayout{"ButtonSchema1", K::PushButton, "GroupBoxSchema", 8, 16, 73, 25, "Schéma 1"},
    ControlLayout{"ButtonSchema2", K::PushButton, "GroupBoxSchema", 8, 48, 73, 25, "Schéma 2"},
    // The chart and its axes.
    ControlLayout{"Image1", K::Image, nullptr, 72, 96, 481, 321, ""},
    ControlLayout{"Labelx0", K::Label, nullptr, 16, 408, 0, 0, "8,00°C", true, false, true},
    ControlLayout{"Labelx1", K::Label, nullptr, 16, 368, 0, 0, "12,00°C", true, false, true},
    ControlLayout{"Labelx2", K::Label, nullptr, 16, 328, 0, 0, "16,00°C", true, false, true},
    ControlLayout{"Labelx3", K::Label, nullptr, 16, 288, 0, 0, "20,00°C", true, false, true},
    ControlLayout{"Labelx4", K::Label, nullptr, 16, 248, 0, 0, "24,00°C", true, false, true},
    ControlLayout{"Labelx5", K::Label, nullptr, 16, 208, 0, 0, "28,00°C", true, false, true},
    ControlLayout{"Labelx6", K::Label, nullptr, 16, 168, 0, 0, "32,00°C", true, false, true},
    ControlLayout{"Labelx7", K::Label, nullptr, 16, 128, 0, 0, "36,00°C", true, false, true},
    ControlLayout{"Labelx8", K::Label, nullptr, 16, 88, 0, 0, "40,00°C", true, false, true},
    ControlLayout{"Labelt0", K::Label, nullptr, 64, 424, 0, 0, "0"},
    ControlLayout{"Labelt1", K::Label, nullptr, 96, 424, 0, 0, "5,00", true, false, true},
    ControlLayout{"Labelt2", K::Label, nullptr, 136, 424, 0, 0, "10,00", true, false, true},
    ControlLayout{"Labelt3", K::Label, nullptr, 176, 424, 0, 0, "15,00", true, false, true},
    ControlLayout{"Labelt4", K::Label, nullptr, 216, 424, 0, 0, "20,00", true, false, true},
    ControlLayout{"Labelt5", K::Label, nullptr, 256, 424, 0, 0, "25,00", true, false, true},
    ControlLayout{"Labelt6", K::Label, nullptr, 296, 424, 0, 0, "30,00", true, false, true},
    ControlLayout{"Labelt7", K::Label, nullptr, 336, 424, 0, 0, "35,00", true, false, true},
    ControlLayout{"Labelt8", K::Label, nullptr, 376, 424, 0, 0, "40,00", true, false, true},
    ControlLayout{"Labelt9", K::Label, nullptr, 416, 424, 0, 0, "45,00", true, false, true},
    ControlLayout{"Labelt10", K::Label, nullptr, 456, 424, 0, 0, "50,00", true, false, true},
    ControlLayout{"Labelt11", K::Label, nullptr, 496, 424, 0, 0, "55,00", true, false, true},
    ControlLayout{"Labelt12", K::Label, nullptr, 536, 424, 0, 0, "60,00", true, false, true},
    ControlLayout{"Label6", K::Label, nullptr, 80, 440, 266, 16,
                  "Thermomètre DS1620 sur liaison RS232", true, false, false, 13, true, true,
                  Purple},
};

} // namespace

// The span views the one table without copying it, so it stays valid for the rest of the run and
// gives callers read-only rows.
std::span<const ControlLayout> MainWindowLayout() {
    // The array's type and size are deduced from its rows, so a new row needs no count to update
    // but must spell out ControlLayout.
    return Controls;
}

// Each Control must be a name from the layout table, because createControls uses the widget it
// finds without testing for null. Most names repeat a visible caption, such as Conn from Label7
// for ComLed1, and must be changed along with it; Image1 has no caption to repeat.
std::span<const AccessibleName> MainWindowAccessibleNames() {
    // Static, because the returned span points into this array and would dangle if it ended with
    // the call.
    static const AccessibleName names[] = {
        {"Edit1", "T max (°C)"}, {"Edit2", "T min (°C)"}, {"Edit3", "Période"},
        {"EditTH", "TH (°C)"},   {"EditTL", "TL (°C)"},   {"ComLed1", "Conn"},
        {"ComLed2", "TX"},       {"ComLed3", "RX"},       {"Image1", "Courbe de température"},
    };
    return names;
}
