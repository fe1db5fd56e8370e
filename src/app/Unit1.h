#pragma once

#include "AcquisitionTime.h"
#include "BoardLink.h"
#include "ChartState.h"
#include "LogState.h"
#include "PortSource.h"
#include "RegionalSettings.h"
#include "SaveDialog.h"
#include "ScaleSettings.h"
#include "ThresholdCheck.h"
#include "TickLog.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class ChartImage;
class Clock;
class EComPort;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TComLed;
class TComPort;

// The main window. Its handlers carry out the program's steps; the rules live in the
// subsystems' own types, of which the window holds one instance each for the run.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    using RegionalReader = std::function<RegionalSettings()>;

    // The clock, the reader of the regional settings and acquisition's time are the system's
    // unless given.
    explicit TForm1(QWidget* parent = nullptr);
    TForm1(const Clock& clock, RegionalReader readRegional, QWidget* parent = nullptr);
    TForm1(const Clock& clock, RegionalReader readRegional, AcquisitionTime& time,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // The board at the end of the line, and its protocol state as the link keeps it.
    TComPort* ComPort1;
    BoardLink* Link;
    const BoardProtocol& Board;

    // Module-level state shared by the handlers.
    ScaleState Scale;
    ChartState Chart;
    LogState Log;
    RegionalSettings Regional;
    // Each tick's log step, as the recorder runs it.
    TickLog TickLogger;

    // Controls, by their layout names.
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4, *GroupBox5, *GroupBox6;
    QGroupBox *GroupBoxThermostat, *GroupBoxTH, *GroupBoxTL, *GroupBoxSchema;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    QLabel *Label6temp, *Label7date, *Label7time, *Labelsamplingperiod;
    std::array<QLabel*, 9> Labelx;
    std::array<QLabel*, 13> Labelt;
    QLineEdit *Edit1, *Edit2, *Edit3, *EditTH, *EditTL;
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4;
    QPushButton *Button1, *Button6, *Button7, *Button8, *ButtonSauvegarde;
    QPushButton *ButtonWriteTH, *ButtonReadTH, *ButtonWriteTL, *ButtonReadTL;
    QPushButton *ButtonSchema1, *ButtonSchema2;
    TComLed *ComLed1, *ComLed2, *ComLed3;
    ChartImage* Image1;
    TSaveDialog SaveDialog1;
    // Where "Configurer" lists the ports from: the system's catalogue unless a test says.
    PortSource Ports;
    // The link's poll and tick schedules, as the link runs them.
    const Schedule *Timer1, *Timer3;

    // Handlers.
    void Button1Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void ButtonReadTHClick();
    void ButtonReadTLClick();
    void ButtonWriteTHClick();
    void ButtonWriteTLClick();
    void ButtonSauvegardeClick();
    void ButtonSchema1Click();
    void ButtonSchema2Click();
    void Timer1Timer();
    void Timer3Timer();
    void ComPort1RxChar(QObject* sender, int count);

    // The chart: reads, checks and applies the scale; blanks and restarts the sweep.
    void ApplyScale();
    void RestartChart();
    void DrawChartGrid(ChartArea area);

    // The readout shows a value measured in this opening from a board that is not silent;
    // otherwise it is greyed.
    static inline const QColor ReadoutColor{0, 0, 255};
    static inline const QColor StaleReadoutColor{128, 128, 128};
    bool ReadoutIsFresh() const;

    // The link's followers: an answered request, a lost line, the line back.
    void BoardAnswered(const ReplyEffects& effects);
    void LinkLost(const EComPort& error);
    void LinkBack();
    // The readout, clock and date of each poll; the chart and log of each tick.
    void ShowReadout();
    // The key of the one box that a lost line keeps open until the board is back.
    static const QString LostLineBox;
    void ChartTick(const TickEnd& tick);

protected:
    void changeEvent(QEvent* event) override;

private:
    void createControls();
    void wireHandlers();
    ScaleEntries scaleEntries() const;
    void showScaleEntries();
    void writeThreshold(Threshold which);
    void showReadoutFreshness();

    const Clock& clock;
    RegionalReader readRegional;
};

extern TForm1* Form1;
