// Loads generated Language.ini files of growing numbers of sections (one key
// each, every fourth section repeating an earlier locale id) and reports the
// load time per section. The loader must stay linear: the time per section of
// the largest file may be at most 3x that of the smallest (exit status 1
// otherwise). Usage: bench_language_load [--max SECTIONS] (default 760000,
// about the reader's size limit as UTF-16).

#include "uLocalizer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringEncoder>

#include <cstdio>
#include <ctime>

namespace {

QByteArray Generate(int sections)
{
    QString text;
    text.reserve(qsizetype(sections) * 20);
    for (int i = 0; i < sections; ++i) {
        const int id = (i % 4 == 3) ? 1000 + (i / 4) : 1000 + i;
        text += QStringLiteral("[%1]\r\nk%2=\"t\"\r\n").arg(id).arg(i);
    }
    QStringEncoder enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("max"), QStringLiteral("Largest number of sections."),
                 QStringLiteral("SECTIONS"), QStringLiteral("760000")});
    p.process(app);
    const int max = qMax(4000, p.value(QStringLiteral("max")).toInt());

    TLocalizer loc;
    double first = 0, last = 0;
    for (int div : {64, 16, 4, 1}) {
        const int n = max / div;
        const QByteArray data = Generate(n);
        const double t0 = CpuSeconds();
        loc.LoadFromData(data);
        const double s = CpuSeconds() - t0;
        const double perSection = s / n * 1e6;
        std::printf("%8d sections  %6.1f MB  %8.3f s  %6.2f us/section  %d languages\n", n,
                    data.size() / 1e6, s, perSection, loc.LanguageCount());
        if (first == 0)
            first = perSection;
        last = perSection;
    }
    const double ratio = last / first;
    std::printf("time per section, largest / smallest: %.2f (limit 3)\n", ratio);
    return ratio <= 3 ? 0 : 1;
}
