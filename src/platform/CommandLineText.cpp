/*
 * Words QCommandLineParser's errors in French and finds options given twice. Unknown options come
 * from the parser's own list; other errors are recognised by how Qt's English text begins, and any
 * other wording gets the general sentence.
 */
#include "CommandLineText.h"

#include <QCommandLineParser>
#include <QRegularExpression>

QString ParserErrorInFrench(const QCommandLineParser& parser) {
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return QStringLiteral("option inconnue « %1%2 »")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    // Qt quotes the option's name in its message; without quotes the captured name is empty.
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString error = parser.errorText();
    const QString name = quoted.match(error).captured(1);
    if (error.startsWith(QStringLiteral("Missing value")))
        return QStringLiteral("l'option « %1 » demande une valeur").arg(name);
    if (error.startsWith(QStringLiteral("Unexpected value")))
        return QStringLiteral("l'option « %1 » ne prend pas de valeur").arg(name);
    return QStringLiteral("ligne de commande non valide");
}

QString RepeatedValueOption(const QCommandLineParser& parser,
                            const QList<QCommandLineOption>& options) {
    // Options without a value name are switches, which may be repeated freely.
    for (const QCommandLineOption& option : options)
        if (!option.valueName().isEmpty() && parser.values(option).size() > 1)
            return option.names().constLast();
    return {};
}
