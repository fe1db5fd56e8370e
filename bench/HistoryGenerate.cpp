// Writes a log as the window would record it over many days, for measuring and pictures:
//   korvanel_history_generate OUT DAYS PERIOD_SECONDS [FIRST_DAY yyyy-MM-dd] [GAP_HOURS]
// A room that warms by day and cools by night, with noise; GAP_HOURS > 0 leaves the port
// closed for that long on the second day's afternoon.
#include "LogText.h"
#include "RegionalFormats.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) {
        std::fputs("korvanel_history_generate OUT DAYS PERIOD_SECONDS [FIRST_DAY] [GAP_HOURS]\n",
                   stderr);
        return 1;
    }
    const int days = args[2].toInt();
    const int period = std::max(1, args[3].toInt());
    const QDate first =
        args.size() > 4 ? QDate::fromString(args[4], Qt::ISODate) : QDate(2026, 11, 2);
    const int gapHours = args.size() > 5 ? args[5].toInt() : 0;
    const RegionalSettings french = RegionalSettings::FromLocale(QLocale(QStringLiteral("fr_FR")));

    QFile out(args[1]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QByteArray buffer = LogHeader();
    const qint64 start = first.startOfDay().toSecsSinceEpoch() + 7 * 3600;
    const qint64 end = start + static_cast<qint64>(days) * 86400;
    const qint64 gapFrom = start + 86400 + 7 * 3600;
    const qint64 gapTo = gapFrom + static_cast<qint64>(gapHours) * 3600;
    QRandomGenerator random(1620);
    double drift = 0;
    QDate lastDate;
    QString dateText;
    for (qint64 t = start; t < end; t += period) {
        if (t >= gapFrom && t < gapTo)
            continue;
        const QDateTime local = QDateTime::fromSecsSinceEpoch(t);
        if (local.date() != lastDate) {
            lastDate = local.date();
            dateText = DateText(lastDate, french);
        }
        const double hour = local.time().msecsSinceStartOfDay() / 3.6e6;
        drift = 0.999 * drift + 0.02 * (random.generateDouble() - 0.5);
        const double mean = 19.5 + 2.5 * std::sin((hour - 9) / 24 * 2 * M_PI) +
                            0.8 * std::sin(static_cast<double>(t - start) / 86400 / 3) + drift +
                            0.08 * (random.generateDouble() - 0.5);
        buffer += LogRecord(dateText, TimeText(local.time(), french), mean, french);
        if (buffer.size() > (1 << 20)) {
            out.write(buffer);
            buffer.clear();
        }
    }
    out.write(buffer);
    return 0;
}
