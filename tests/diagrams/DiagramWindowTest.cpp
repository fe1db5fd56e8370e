/*
 * Opens the two circuit diagram windows from the main window's buttons and checks their size,
 * position, modality and drawings. The fixture builds all three windows and sets the global
 * pointers to the diagrams. A button press blocks in a modal loop until its window closes, so
 * pressWhileOpen queues the checks and the closing before it clicks. The last tests leave the
 * buttons aside: they render each SVG source, measure how much of it is drawn, and search its text
 * for the expected labels.
 */
#include "DiagramWindow.h"
#include "EventLoop.h"
#include "TestSeams.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What one diagram window must show. PictureSize serves as the window's first client size, the
// SVG's default size and the proportions kept on resizing.
struct Diagram {
    const char* Title;
    QSize PictureSize;
    // Texts the drawing must carry: parts, values, pin names and the French labels.
    std::vector<const char*> Labels;
};

// Expected in both drawings. Each label is matched as the whole end of a text element, so "C2+"
// does not stand in for "C2" and both are listed.
const std::vector<const char*> CommonLabels = {
    // The serial link and the cable.
    "J1", "P1", "P2", "J2", "câble null-modem", "RxD (réception)", "TxD (émission)", "masse",
    // The level converter and its pins.
    "MAX233A", "T1IN", "T1OUT", "R1IN", "R1OUT", "VCC", "C2+", "C2−", "V−",
    // The microcontroller, its clock and the thermometer.
    "PIC16F628A", "RB1/RX", "RB2/TX", "RA5/MCLR", "RB0/INT", "RB6", "RB7", "OSC1", "OSC2", "VSS",
    "Q1", "20 MHz", "C1", "C2", "22 pF", "DS1620", "DQ", "CLK/CONV", "RST", "THIGH", "TLOW", "TCOM",
    "sorties du thermostat", "+5 V"};

// Indexed by the same i as window() and button(): 0 for the first diagram, 1 for the second.
const Diagram Diagrams[] = {
    {"Schéma électrique 1 (sans afficheur LCD)",
     QSize(928, 524),
     {"Schéma 1 : sans afficheur LCD"}},
    {"Schéma électrique 2 (avec afficheur LCD)",
     QSize(927, 595),
     {"Schéma 2 : avec afficheur LCD",
      "LCD1 : afficheur LCD alphanumérique",
      "connecteur 16 broches",
      "V0",
      "R/W",
      "DB4",
      "DB7",
      "RV1",
      "2,2 kΩ",
      "R1",
      "10 kΩ",
      "R2",
      "R3",
      "S1",
      "S2",
      "choix de l'écran",
      "remise à zéro",
      "RA4/T0CKI",
      "RB3",
      "RA3"}},
};

// The program's three windows, made as at start-up: the main window, then the two diagrams.
class DiagramWindowTest : public testing::Test {
protected:
    void SetUp() override {
        form1 = std::make_unique<TForm1>(clock, FrenchSettings);
        one = std::make_unique<TForm2shema1>();
        two = std::make_unique<TForm3schema2>();
        // The globals only borrow the windows, which the fixture owns. TearDown clears them before
        // the members are destroyed, so they are not left pointing at deleted windows.
        Form2shema1 = one.get();
        Form3schema2 = two.get();
    }
    void TearDown() override {
        Form2shema1 = nullptr;
        Form3schema2 = nullptr;
    }

    DiagramWindow* window(int i) const {
        // The cast gives both branches one type, as the two window classes differ.
        return i == 0 ? static_cast<DiagramWindow*>(one.get()) : two.get();
    }
    QPushButton* button(int i) const {
        return i == 0 ? form1->ButtonSchema1 : form1->ButtonSchema2;
    }

    // Presses the diagram button; `whileOpen` runs inside the modal loop, then the window is
    // closed as by its close button. Says whether `whileOpen` ran.
    bool pressWhileOpen(int i, const std::function<void(DiagramWindow*)>& whileOpen) {
        bool ran = false;
        DiagramWindow* w = window(i);
        // Queued before the click, because click() does not return while the window is open; the
        // zero timer then fires inside the modal loop. Closing the window at the end of the
        // callback is what ends that loop and lets click() return.
        QTimer::singleShot(0, w, [&ran, w, whileOpen] {
            ran = true;
            whileOpen(w);
            w->close();
        });
        button(i)->click();
        return ran;
    }

    // Members are destroyed in reverse order, so clock, on which form1 is built, and boxes both
    // outlive the three windows.
    FixedClock clock{QDate(2007, 12, 14), QTime(14, 5, 9)};
    MessageRecorder boxes;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2shema1> one;
    std::unique_ptr<TForm3schema2> two;
};

TEST_F(DiagramWindowTest, MadeHiddenWithTheirTitlesAndPictureSizedClientAreas) {
    form1->show();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Diagram& d = Diagrams[i];
        DiagramWindow* w = window(i);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(d.Title));
        EXPECT_EQ(w->size(), d.PictureSize) << "client area";
        EXPECT_EQ(w->Image1->geometry(), QRect(QPoint(0, 0), d.PictureSize));
        EXPECT_EQ(w->Image1->objectName(), QStringLiteral("Image1"));
        // The drawing is read only once the window is shown, so the tests that need it wait for
        // Loaded().
        EXPECT_FALSE(w->Image1->Loaded()) << "a window never shown holds no drawing";
    }
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(top->isVisible(), top == form1.get()) << top->objectName().toStdString();
}

TEST_F(DiagramWindowTest, EachButtonShowsItsWindowModallyAtItsPictureSize) {
    form1->show();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        DiagramWindow* other = window(1 - i);
        const bool ran = pressWhileOpen(i, [&](DiagramWindow* w) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->isModal());
            EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(QApplication::activeModalWidget(), w);
            EXPECT_FALSE(other->isVisible());
            EXPECT_EQ(w->size(), Diagrams[i].PictureSize);
            EXPECT_TRUE(RunEventLoopUntil([w] { return w->Image1->Loaded(); }))
                << "the picture is drawn once the window shows";
        });
        EXPECT_TRUE(ran);
        EXPECT_FALSE(window(i)->isVisible()) << "closing hides the window";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(DiagramWindowTest, WhileOpenTheMainWindowTakesNoInputAndItsClockGoesOn) {
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    QSignalSpy secondButton(form1->ButtonSchema2, &QPushButton::clicked);
    QSignalSpy clockTicks(form1->Timer1, &Schedule::timeout);
    pressWhileOpen(0, [&](DiagramWindow*) {
        QWindow* mainWindow = form1->windowHandle();
        const QPoint centre =
            form1->ButtonSchema2->mapTo(form1.get(), form1->ButtonSchema2->rect().center());
        // Sent to the main window and not to the button widget, so the click takes the path of
        // real input, where the modal window blocks it. That is why the button's centre is mapped
        // to window coordinates.
        QTest::mouseClick(mainWindow, Qt::LeftButton, {}, centre);
        // Gives a click that got through the time to be counted before zero is expected.
        RunEventLoop(20);
        EXPECT_EQ(secondButton.count(), 0);
        EXPECT_FALSE(two->isVisible());
        EXPECT_TRUE(RunEventLoopUntil([&] { return clockTicks.count() >= 1; }, 3000))
            << "the one-second timer keeps running under the modal window";
    });
    // The same click reaches the button once the diagram is closed.
    QTimer::singleShot(0, two.get(), [this] { two->close(); });
    // This click opens the second diagram and blocks until it closes, so the closing had to be
    // queued first.
    QTest::mouseClick(
        form1->windowHandle(), Qt::LeftButton, {},
        form1->ButtonSchema2->mapTo(form1.get(), form1->ButtonSchema2->rect().center()));
    EXPECT_EQ(secondButton.count(), 1);
}

TEST_F(DiagramWindowTest, OpensCentredThenWhereItWasClosedAndTheSameWindowServesAgain) {
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QPoint first, moved, second;
        DiagramWindow* shown = nullptr;
        pressWhileOpen(i, [&](DiagramWindow* w) {
            first = w->pos();
            // Any offset would do that sets the new place apart from the centred one.
            moved = first + QPoint(37, 23);
            w->move(moved);
            shown = w;
            EXPECT_TRUE(RunEventLoopUntil([w] { return w->Image1->Loaded(); }));
        });
        pressWhileOpen(i, [&](DiagramWindow* w) {
            second = w->pos();
            EXPECT_EQ(QApplication::activeModalWidget(), shown);
            // No waiting this time: the drawing loaded at the first opening must still be there.
            EXPECT_TRUE(w->Image1->Loaded());
        });

        // Centred on the screen, kept inside it where the screen is smaller than the window.
        const QRect screen = window(i)->screen()->availableGeometry();
        const QSize size = window(i)->frameGeometry().size();
        // Centres a window along one axis, then keeps it on the screen. A width of 928 on a screen
        // of 1920 starting at 0 gives 960 - 464 = 496. On a screen of 800 the inner minimum is
        // -128, and the outer maximum brings it back to 0, so the left or top edge stays visible.
        const auto centre = [](int start, int length, int window) {
            return std::max(start,
                            std::min(start + length / 2 - window / 2, start + length - window));
        };
        const QPoint expected(centre(screen.x(), screen.width(), size.width()),
                              centre(screen.y(), screen.height(), size.height()));
        EXPECT_EQ(first, expected);
        EXPECT_EQ(second, moved);
    }
}

TEST_F(DiagramWindowTest, AResizedWindowReopensAtItsSizeWithTheWholePictureInIt) {
    form1->show();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QSize natural = Diagrams[i].PictureSize;
        // Smaller, too wide and too high, so that either side gets to limit the picture. For 928
        // by 524 these are 464 by 262, 1856 by 524 and 928 by 1572.
        struct Resize {
            QSize window;
        } const sizes[] = {{natural / 2},
                           {QSize(natural.width() * 2, natural.height())},
                           {QSize(natural.width(), natural.height() * 3)}};
        for (const Resize& r : sizes) {
            // Resized in one opening and checked in the next, which shows that the size survives
            // closing.
            pressWhileOpen(i, [&](DiagramWindow* w) { w->resize(r.window); });
            pressWhileOpen(i, [&](DiagramWindow* w) {
                EXPECT_EQ(w->size(), r.window) << "reopens at the size it was left";
                EXPECT_EQ(w->Image1->geometry(), w->rect()) << "the picture fills the window";
                const QRectF drawn = w->Image1->DrawingRect();
                EXPECT_TRUE(
                    QRectF(w->Image1->rect()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
                    << "nothing of the picture is cut off";
                EXPECT_NEAR(drawn.width() / drawn.height(),
                            double(natural.width()) / natural.height(), 0.01)
                    << "its proportions are kept";
                // One side must reach the window's edge. In a window of 1856 by 524 the first
                // picture stays 928 by 524: its height fits exactly and its width leaves space.
                EXPECT_TRUE(qFuzzyCompare(drawn.width(), double(w->width())) ||
                            qFuzzyCompare(drawn.height(), double(w->height())))
                    << "as large as the window allows";
            });
        }
    }
}

TEST_F(DiagramWindowTest, NoKeyClosesTheWindow) {
    pressWhileOpen(1, [](DiagramWindow* w) {
        // Escape closes an ordinary QDialog, but this window must stay until pressWhileOpen closes
        // it.
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
    });
    EXPECT_FALSE(two->isVisible());
}

// Collects what QtSvg reports while a drawing is read and rendered.
class SvgMessages {
public:
    // The message handler is global to the program, so it is swapped for the life of this object.
    // Keep to one object at a time: a second would store handle itself as previous, and the
    // handler from before would be lost.
    SvgMessages() { previous = qInstallMessageHandler(&SvgMessages::handle); }
    ~SvgMessages() { qInstallMessageHandler(previous); }
    // Static because a Qt message handler is a plain function without an object. The list outlives
    // the capture, so the test clears it before each round.
    static inline QStringList Messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        // Keeps warnings and the like that mention SVG in category or text. Other messages are
        // dropped, not passed to the previous handler.
        if (type != QtDebugMsg && (category.contains(QStringLiteral("svg"), Qt::CaseInsensitive) ||
                                   text.contains(QStringLiteral("svg"), Qt::CaseInsensitive)))
            Messages << category + QStringLiteral(": ") + text;
    }
    static inline QtMessageHandler previous = nullptr;
};

// Share of pixels that are not pure white, from 0 to 1. The image must be opaque and not empty: a
// transparent pixel would count as ink, which is why the grabbed picture is converted to RGB32
// first.
double inkedShare(const QImage& image) {
    qint64 inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ++inked;
    return double(inked) / double(image.width() * image.height());
}

TEST_F(DiagramWindowTest, PicturesReadAndRenderWithoutComplaintAtTheirSizes) {
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QSize size = Diagrams[i].PictureSize;
        SvgMessages::Messages.clear();
        // Lives to the end of the round, so it hears both the direct rendering and the widget's
        // own drawing.
        SvgMessages capture;
        QSvgRenderer renderer(window(i)->Image1->Source());
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), size) << "drawn at the window's natural size";

        // At 100 % and on a double-density screen.
        for (int scale : {1, 2}) {
            QImage image(size * scale, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            const double inked = inkedShare(image);
            // The limits catch a nearly blank picture and one flooded with colour. At 928 by 524,
            // or 486272 pixels, 0.03 asks for more than 14588 inked ones.
            EXPECT_GT(inked, 0.03) << "scale " << scale;
            EXPECT_LT(inked, 0.5) << "scale " << scale;
            // With the variable set, each rendering is also saved in that directory for viewing,
            // from schema1-x1.png to schema2-x2.png.
            if (const char* dir = std::getenv("KORVANEL_DIAGRAM_PNG_DIR"))
                image.save(QStringLiteral("%1/schema%2-x%3.png").arg(dir).arg(i + 1).arg(scale));
        }

        // Through the window's own picture widget, as a person sees it.
        const QImage shown = window(i)->Image1->grab().toImage();
        // grab() works in device pixels: at a ratio of 2 the first picture comes out as 1856 by
        // 1048.
        EXPECT_EQ(shown.size(), size * window(i)->Image1->devicePixelRatioF());
        EXPECT_GT(inkedShare(shown.convertToFormat(QImage::Format_RGB32)), 0.03);
        EXPECT_TRUE(SvgMessages::Messages.isEmpty())
            << SvgMessages::Messages.join('\n').toStdString();
    }
}

TEST_F(DiagramWindowTest, PicturesCarryEveryPartValueAndLabel) {
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QFile file(window(i)->Image1->Source());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(file.readAll());
        std::vector<const char*> labels = CommonLabels;
        labels.insert(labels.end(), Diagrams[i].Labels.begin(), Diagrams[i].Labels.end());
        for (const char* label : labels) {
            // Escapes the label as it would stand in the SVG source, but turns quotes back, since
            // XML text may hold them plain.
            QString text = QString::fromUtf8(label).toHtmlEscaped().replace("&quot;", "\"");
            EXPECT_TRUE(svg.contains(QStringLiteral(">%1</text>").arg(text)))
                << "missing label " << label;
        }
    }
}

} // namespace
