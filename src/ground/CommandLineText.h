#pragma once

#include <QString>

class QCommandLineParser;

// What Qt's command-line parser found wrong, said in French (its own words are English).
QString ParserErrorInFrench(const QCommandLineParser& parser);
