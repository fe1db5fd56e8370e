#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

// What Qt's command-line parser found wrong, said in French (its own words are English).
QString ParserErrorInFrench(const QCommandLineParser& parser);

// The first of `options` that takes a value and was given more than once (its long name), or an
// empty text: a second value would silently win over the first.
QString RepeatedValueOption(const QCommandLineParser& parser,
                            const QList<QCommandLineOption>& options);
