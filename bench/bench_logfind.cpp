// Find in a log of 1,000,000 lines: an absent text, a text only in the last
// line, and a common one, each the first find of a fresh search; and what
// filling the store costs a line, chunk filters included.
// Usage: bench_logfind [--lines N]

#include "uLogSearch.h"
#include "uLogStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Head and message lines as the serial channel logs a poll.
QString Line(int i)
{
    if (i % 2 == 0)
        return QStringLiteral("[Tx]  COM3  2026-12-15 07:%1:%2.%3  HEX")
            .arg(i / 120000 % 60, 2, 10, QLatin1Char('0'))
            .arg(i / 2000 % 60, 2, 10, QLatin1Char('0'))
            .arg(i % 1000, 3, 10, QLatin1Char('0'));
    static const char *frames[] = {"01 03 00 50 00 08 44 1D", "01 02 00 20 00 04 78 03",
                                   "01 03 10 09 C4 0B B8 27 10 27 10 00 00 00 00 00 00 00 00 5A 3C",
                                   "01 01 00 00 00 04 3D C9"};
    return QString::fromLatin1(frames[i / 2 % 4]);
}

double Ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"lines", "Log lines.", "n", "1000000"});
    cli.process(app);
    const int lines = cli.value("lines").toInt();

    TLogStore store;
    QElapsedTimer fill;
    fill.start();
    for (int i = 0; i < lines - 1; ++i)
        store.append(TLogLine{Line(i)});
    store.append(TLogLine{QStringLiteral("Recording stopped: disk full")});
    std::printf("filling %d lines (packing and filters included): %.1f ms, %.2f us a line\n",
                lines, Ms(fill), Ms(fill) * 1000.0 / lines);

    struct TCase
    {
        const char *what;
        const char *needle;
    };
    const TCase cases[] = {{"absent text", "timeout 42"},
                           {"only in the last line", "DISK FULL"},
                           {"common text", "01 03 10"},
                           {"cased beyond ASCII, absent", "ÜBERLAUF"}};
    TLogSearch::TMatch m;
    for (const TCase &c : cases) {
        const TLogSearch search(store);
        QElapsedTimer t;
        t.start();
        const bool found = search.find(QString::fromUtf8(c.needle), -1, 0, true, m);
        std::printf("find over %d lines, %s: %.1f ms (%s)\n", lines, c.what, Ms(t),
                    found ? "found" : "not found");
    }
    return 0;
}
