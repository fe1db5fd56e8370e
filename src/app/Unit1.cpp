#include "Unit1.h"

#include "Captions.h"
#include "ChartImage.h"
#include "Clock.h"
#include "EComPort.h"
#include "ErrorCaptions.h"
#include "HandlerGuard.h"
#include "Layout.h"
#include "MessageSink.h"
#include "PortCatalog.h"
#include "PortDiagnosis.h"
#include "TComLed.h"
#include "TComPort.h"
#include "TComSetupDialog.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <array>

TForm1* Form1 = nullptr;
const QString TForm1::LostLineBox = QStringLiteral("liaison perdue");

namespace {

const SystemClock systemClock;

QFont windowFont() {
    QFont font;
    // The layout's face; Liberation Sans has Arial's metrics where it is missing.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial")});
    font.setPixelSize(11);
    return font;
}

// The layout gives a font's height as its character cell, ascent plus descent: the largest size
// whose cell fits. Each size measured loads a font, which costs start-up time: a cell grows in
// step with the size, so the cell of one large size per face gives the guess, and measuring the
// guess (the size that will be drawn anyway) settles it, rarely a step more.
int pixelSizeForCell(QFont font, int cellHeight) {
    static QHash<QString, qreal> cellPerPixel;
    const QString face =
        font.families().join(u',') + (font.bold() ? u'b' : u'-') + (font.italic() ? u'i' : u'-');
    const auto cellOf = [&font](int size) {
        font.setPixelSize(size);
        return QFontMetrics(font).height();
    };
    constexpr int referenceSize = 100;
    auto ratio = cellPerPixel.find(face);
    if (ratio == cellPerPixel.end())
        ratio = cellPerPixel.insert(face, qreal(cellOf(referenceSize)) / referenceSize);
    int size = std::clamp(int(cellHeight / *ratio), 1, cellHeight);
    while (size > 1 && cellOf(size) > cellHeight)
        --size;
    while (size < cellHeight && cellOf(size + 1) <= cellHeight)
        ++size;
    return size;
}

// The window polls whether the port is open or not: its clock and date follow the poll.
LinkPlan windowPlan() {
    LinkPlan plan;
    plan.PollWhileClosed = true;
    return plan;
}

QWidget* createControl(const ControlLayout& c, QWidget* parent, QChar decimalSeparator) {
    QString text = QString::fromUtf8(c.Text);
    if (c.RegionalNumber)
        text.replace(u',', decimalSeparator);
    QWidget* widget = nullptr;
    switch (c.Kind) {
    case ControlKind::GroupBox:
        widget = new QGroupBox(text, parent);
        break;
    case ControlKind::Label:
        widget = new QLabel(text, parent);
        break;
    case ControlKind::Edit:
        widget = new QLineEdit(text, parent);
        break;
    case ControlKind::PushButton:
        widget = new QPushButton(text, parent);
        break;
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text, parent);
        radio->setChecked(c.Checked);
        widget = radio;
        break;
    }
    case ControlKind::Image:
        widget = new ChartImage(parent);
        break;
    case ControlKind::Lamp:
        widget = new TComLed(parent);
        break;
    }
    widget->setObjectName(QString::fromUtf8(c.Name));
    widget->setEnabled(c.Enabled);
    if (c.FontHeight || c.Bold || c.Italic) {
        QFont font = widget->font();
        // The bitmap-era face has no large or bold cuts: the read-outs take Arial's metrics.
        font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        font.setBold(c.Bold);
        font.setItalic(c.Italic);
        if (c.FontHeight)
            font.setPixelSize(pixelSizeForCell(font, c.FontHeight));
        widget->setFont(font);
    }
    if (c.Color.isValid()) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, c.Color);
        widget->setPalette(palette);
    }
    if (c.Width > 0)
        widget->setGeometry(c.Left, c.Top, c.Width, c.Height);
    else {
        widget->move(c.Left, c.Top);
        widget->adjustSize();
    }
    return widget;
}

} // namespace

TForm1::TForm1(QWidget* parent) : TForm1(systemClock, &RegionalSettings::FromSystem, parent) {}

TForm1::TForm1(const Clock& clock, RegionalReader readRegional, QWidget* parent)
    : TForm1(clock, std::move(readRegional), AcquisitionTime::System(), parent) {}

TForm1::TForm1(const Clock& clock, RegionalReader readRegional, AcquisitionTime& time,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ComPort1(new TComPort(this)), Link(new BoardLink(*ComPort1, clock, time, windowPlan(), this)),
      Board(Link->Board()), Regional(readRegional()), TickLogger(Log, time),
      Timer1(&Link->PollSchedule()), Timer3(&Link->TickSchedule()), clock(clock),
      readRegional(std::move(readRegional)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Korvanel 1.0.4"));
    setFont(windowFont());
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::ToolTipBase));
    setPalette(background);
    setAutoFillBackground(true);
    resize(ClientWidth, ClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));

    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    Ports = PortCatalog().Source();
    createControls();

    // The chart starts empty, as a restart leaves it.
    DrawChartGrid(ChartArea::WholeChart);

    wireHandlers();
}

TForm1::~TForm1() {
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createControls() {
    QHash<QString, QWidget*> byName;
    for (const ControlLayout& c : MainWindowLayout()) {
        QWidget* parent = c.Parent ? byName.value(QString::fromUtf8(c.Parent)) : this;
        Q_ASSERT(parent);
        byName.insert(QString::fromUtf8(c.Name),
                      createControl(c, parent, Regional.DecimalSeparator));
    }
    auto find = [&byName]<class T>(T*& member, const QString& name) {
        member = qobject_cast<T*>(byName.value(name));
        Q_ASSERT_X(member, "TForm1", qPrintable(name));
    };
    // Each member bears the name of its control.
#define KORVANEL_CONTROL(member) find(member, QStringLiteral(#member))
    KORVANEL_CONTROL(GroupBox1);
    KORVANEL_CONTROL(GroupBox2);
    KORVANEL_CONTROL(GroupBox3);
    KORVANEL_CONTROL(GroupBox4);
    KORVANEL_CONTROL(GroupBox5);
    KORVANEL_CONTROL(GroupBox6);
    KORVANEL_CONTROL(GroupBoxThermostat);
    KORVANEL_CONTROL(GroupBoxTH);
    KORVANEL_CONTROL(GroupBoxTL);
    KORVANEL_CONTROL(GroupBoxSchema);
    KORVANEL_CONTROL(Label1);
    KORVANEL_CONTROL(Label2);
    KORVANEL_CONTROL(Label3);
    KORVANEL_CONTROL(Label4);
    KORVANEL_CONTROL(Label5);
    KORVANEL_CONTROL(Label6);
    KORVANEL_CONTROL(Label7);
    KORVANEL_CONTROL(Label6temp);
    KORVANEL_CONTROL(Label7date);
    KORVANEL_CONTROL(Label7time);
    KORVANEL_CONTROL(Labelsamplingperiod);
    KORVANEL_CONTROL(Edit1);
    KORVANEL_CONTROL(Edit2);
    KORVANEL_CONTROL(Edit3);
    KORVANEL_CONTROL(EditTH);
    KORVANEL_CONTROL(EditTL);
    KORVANEL_CONTROL(RadioButton1);
    KORVANEL_CONTROL(RadioButton2);
    KORVANEL_CONTROL(RadioButton3);
    KORVANEL_CONTROL(RadioButton4);
    KORVANEL_CONTROL(Button1);
    KORVANEL_CONTROL(Button6);
    KORVANEL_CONTROL(Button7);
    KORVANEL_CONTROL(Button8);
    KORVANEL_CONTROL(ButtonSauvegarde);
    KORVANEL_CONTROL(ButtonWriteTH);
    KORVANEL_CONTROL(ButtonReadTH);
    KORVANEL_CONTROL(ButtonWriteTL);
    KORVANEL_CONTROL(ButtonReadTL);
    KORVANEL_CONTROL(ButtonSchema1);
    KORVANEL_CONTROL(ButtonSchema2);
    KORVANEL_CONTROL(ComLed1);
    KORVANEL_CONTROL(ComLed2);
    KORVANEL_CONTROL(ComLed3);
    KORVANEL_CONTROL(Image1);
#undef KORVANEL_CONTROL
    for (const AccessibleName& a : MainWindowAccessibleNames())
        byName.value(QString::fromUtf8(a.Control))->setAccessibleName(QString::fromUtf8(a.Name));
    for (std::size_t k = 0; k < Labelx.size(); ++k)
        find(Labelx[k], QStringLiteral("Labelx%1").arg(k));
    for (std::size_t k = 0; k < Labelt.size(); ++k)
        find(Labelt[k], QStringLiteral("Labelt%1").arg(k));

    const std::array lamps{std::tuple{ComLed1, lsConn, lkGreenLight},
                           std::tuple{ComLed2, lsTx, lkYellowLight},
                           std::tuple{ComLed3, lsRx, lkRedLight}};
    for (auto [lamp, signal, kind] : lamps) {
        lamp->LedSignal = signal;
        lamp->Kind = kind;
        lamp->SetComPort(ComPort1);
    }
}

void TForm1::wireHandlers() {
    auto onClick = [this](QPushButton* button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    };
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button6, &TForm1::Button6Click);
    onClick(Button7, &TForm1::Button7Click);
    onClick(Button8, &TForm1::Button8Click);
    onClick(ButtonReadTH, &TForm1::ButtonReadTHClick);
    onClick(ButtonReadTL, &TForm1::ButtonReadTLClick);
    onClick(ButtonWriteTH, &TForm1::ButtonWriteTHClick);
    onClick(ButtonWriteTL, &TForm1::ButtonWriteTLClick);
    onClick(ButtonSauvegarde, &TForm1::ButtonSauvegardeClick);
    onClick(ButtonSchema1, &TForm1::ButtonSchema1Click);
    onClick(ButtonSchema2, &TForm1::ButtonSchema2Click);
    // The link's followers. Acquisition never waits for a box: each opens once the link's step
    // is over, so that polls, replies and ticks go on while it waits for the user.
    auto follow = [this](auto signal, auto follower) {
        connect(Link, signal, this, [follower](const auto&... args) {
            RunGuardedWithoutBlocking([&] { follower(args...); });
        });
    };
    follow(&BoardLink::Polled, [this] { ShowReadout(); });
    follow(&BoardLink::TickEnded, [this](const TickEnd& tick) { ChartTick(tick); });
    follow(&BoardLink::Answered, [this](const ReplyEffects& effects) { BoardAnswered(effects); });
    follow(&BoardLink::LineLost, [this](const EComPort& error) { LinkLost(error); });
    follow(&BoardLink::LineBack, [this](std::chrono::steady_clock::duration) { LinkBack(); });
    follow(&BoardLink::AnswersChanged, [this](bool) { showReadoutFreshness(); });
    connect(Link, &BoardLink::ReceiveFailed, this, [] {
        // The flags stay set: the next reply is read under them.
        const BoxesAfterHandler boxesAfter;
        ShowError(QStringLiteral("Erreur de réception !"), ErrorCaption(ErrorBox::Reception));
    });
    connect(Link, &BoardLink::LineHeld, this, [](const EComPort& error) {
        // A line that takes nothing fails at every poll: said once, not every second.
        const BoxesAfterHandler boxesAfter;
        ShowStandardError(error);
    });
}

void TForm1::changeEvent(QEvent* event) {
    // The user changed the regional settings: texts made from now on follow them.
    if (event->type() == QEvent::LocaleChange)
        Regional = readRegional();
    QWidget::changeEvent(event);
}

void TForm1::Button6Click() {
    ShowSetupDialog(*ComPort1, Ports);
}

void TForm1::Button7Click() {
    try {
        Link->Open();
    } catch (const EComPort& failure) {
        // The box says what to do; only a failure shown to the user is worth the look.
        throw WithHint(failure, ComPort1->Port);
    }
    Button7->setEnabled(false);
    Button8->setEnabled(true);
    Button6->setEnabled(false);
    ButtonSauvegarde->setEnabled(true);
    Log.Recording = false;
    GroupBox1->setEnabled(true);
    GroupBoxThermostat->setEnabled(true);
    RestartChart();
    ApplyScale();
}

void TForm1::Button8Click() {
    // Also ends the retrying after a lost line, and with it the box that said so.
    Link->Close();
    CloseLastingBox(LostLineBox);
    Button7->setEnabled(true);
    Button8->setEnabled(false);
    Button6->setEnabled(true);
    GroupBox1->setEnabled(false);
    GroupBoxThermostat->setEnabled(false);
    ButtonSauvegarde->setEnabled(false);
    Log.CloseLog();
}

void TForm1::ButtonSchema1Click() {
    Form2shema1->exec();
}

void TForm1::ButtonSchema2Click() {
    Form3schema2->exec();
}
