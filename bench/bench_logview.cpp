// Streams head+message line pairs into a shown log view the way the serial
// channel does (a burst of pairs per event-loop turn) and reports the cost per
// pair, the peak memory growth and the longest stall of the event loop; then
// the same for a plain QTextEdit fed through a text cursor, with fewer pairs.
//
// Each view runs in a child process of its own so their memory figures do
// not mix. Usage: bench_logview [--pairs N] [--textedit-pairs M] [--burst B]
//                               [--only logview|textedit|plaintextedit]

#include "uLogView.h"
#include "uProcStatus.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Runs the event loop for ms milliseconds.
void pump(int ms)
{
    QEventLoop loop;
    // Until the timer fires, the local loop serves whatever is pending, paint events included,
    // which is how the view gets drawn between steps.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of the calling thread: unlike wall time it leaves out the time the
// thread was preempted, which on a busy machine dwarfs the pauses measured.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Resets VmHWM to the current RSS, so the peak counts from here.
void resetPeak()
{
    // If the file cannot be opened, the peak keeps counting from process start and includes the
    // set-up.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Realistic log texts: alternating read requests and their answers, times
// counting up by a few milliseconds, answers carrying changing register data.
class TPairSource
{
public:
    // The message texts are built up front, so that streaming hands out ready strings and only the
    // head line is composed per pair.
    TPairSource()
    {
        // The fixed seed gives each run and each view the same texts, which keeps their figures
        // comparable.
        quint32 seed = 12345;
        auto next = [&seed] {
            // Unsigned arithmetic wraps at 32 bits, which this linear congruential generator
            // relies on. Bits 16 to 23 are used because the lowest bits of such a generator repeat
            // after short periods.
            seed = seed * 1103515245u + 12345u;
            return quint8(seed >> 16);
        };
        for (QString &m : FAnswers) {
            // Three fixed bytes and 22 generated ones make 25, which hex() turns into 75
            // characters.
            QByteArray bytes("\x01\x03\x14", 3);
            for (int i = 0; i < 22; ++i)
                bytes.append(char(next()));
            m = hex(bytes);
        }
        FRequest = hex(QByteArray::fromHex("010300000010C5C6"));
    }

    void pair(qint64 i, TLogLine &headLine, TLogLine &msgLine)
    {
        const bool tx = (i & 1) == 0;
        // Starts at 9 o'clock and advances 7 ms per pair: i = 1000 reads 09:00:07:000.
        const qint64 ms = 9 * 3600000 + i * 7;
        QString h = tx ? QStringLiteral(">[Tx ->][/dev/pts/3][hh:nn:ss:zzz]")
                       : QStringLiteral(">[Rx <-][/dev/pts/3][hh:nn:ss:zzz]");
        // data() detaches the string from the literal, so the digits go into a copy of its own.
        // Index 21 is the first h of the time in both templates; a change to the text before it
        // must keep the two prefixes equally long or move this offset.
        QChar *d = h.data() + 21;
        put2(d, int(ms / 3600000 % 24));
        put2(d + 3, int(ms / 60000 % 60));
        put2(d + 6, int(ms / 1000 % 60));
        d[9] = QChar(u'0' + int(ms / 100 % 10));
        put2(d + 10, int(ms % 100));
        headLine.text = h;
        headLine.colour = TLogColour::WindowText;
        headLine.pointSize = 8;
        headLine.bold = false;
        // Shifting by one counts the answers: pairs 1, 3 and 5 take entries 0, 1 and 2. The table
        // starts over after 1021 answers, that is 2042 pairs.
        msgLine.text = tx ? FRequest : FAnswers[size_t(i >> 1) % FAnswers.size()];
        msgLine.colour = tx ? TLogColour::Blue : TLogColour::Green;
        msgLine.pointSize = 12;
        msgLine.bold = false;
    }

private:
    // Writes exactly two characters and expects v from 0 to 99; the callers' remainders keep it
    // there.
    static void put2(QChar *d, int v)
    {
        d[0] = QChar(u'0' + v / 10);
        d[1] = QChar(u'0' + v % 10);
    }
    static QString hex(const QByteArray &b)
    {
        QString s;
        // The cast to quint8 matters where char is signed: byte FF would otherwise be formatted as
        // a negative number. Each byte ends in a space, the last one too.
        for (char c : b)
            s += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
        return s;
    }

    std::array<QString, 1021> FAnswers;
    QString FRequest;
};

// Filled by stream() and only read afterwards. Both memory figures are growth over the resident
// set measured after the warm-up, not totals.
struct TResult
{
    qint64 pairs = 0;
    double seconds = 0;
    double peakMb = 0;
    double afterMb = 0;
    double longestPauseMs = 0;
    double longestBurstMs = 0;
    double p999PauseMs = 0;
    qint64 pausesOver16ms = 0;
    // Number of gaps between turns, one fewer than the turns themselves: 1,000,000 pairs in bursts
    // of 20 take 50,000 turns and give 49,999.
    qint64 turns = 0;
    double longestCpuPauseMs = 0;
    // Pairs already appended when the longest CPU pause ended, which shows whether pauses grow
    // with the length of the log.
    qint64 longestCpuPauseAt = 0;
    qint64 cpuPausesOver16ms = 0;
    double cpuSeconds = 0;
};

// Appends `pairs` pairs, `burst` per event-loop turn, from a zero timer.
TResult stream(QWidget &view, qint64 pairs, int burst,
               const std::function<void(const TLogLine &, const TLogLine &)> &appendPair,
               const std::function<void()> &clearView)
{
    TResult r;
    r.pairs = pairs;
    TPairSource src;
    TLogLine h, m;

    // A started program has drawn text before its log fills; the one-off
    // font set-up of the first lines is left out of the figures.
    src.pair(0, h, m);
    appendPair(h, m);
    pump(100);
    view.repaint();
    // Removes the warm-up pair before the baseline is read, so the measured stream starts on an
    // empty view.
    clearView();
    pump(100);
    const qint64 baseKb = ProcStatusKb(QStringLiteral("self"), "VmRSS");
    resetPeak();

    QElapsedTimer total, sinceTurn;
    qint64 done = 0;
    qint64 cpuAtTurn = 0;
    std::vector<float> gaps;
    // Reserving one slot per turn keeps push_back from reallocating inside a measured gap. The
    // entries do count as memory growth, about 200 KB for 50,000 turns.
    gaps.reserve(size_t(pairs / burst + 1));
    QTimer driver;
    // A zero interval fires again as soon as the loop has dealt with its pending events, so layout
    // and painting get their chance between two bursts.
    driver.setInterval(0);
    QEventLoop loop;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const qint64 cpuNow = threadCpuNs();
        // The first turn has no predecessor to measure from. Later gaps run from the start of one
        // turn to the start of the next and so include the earlier burst as well as the event
        // handling after it.
        if (done > 0) {
            const double gap = sinceTurn.nsecsElapsed() / 1e6;
            const double cpuGap = (cpuNow - cpuAtTurn) / 1e6;
            gaps.push_back(float(gap));
            r.longestPauseMs = std::max(r.longestPauseMs, gap);
            r.pausesOver16ms += gap > 16.0;
            if (cpuGap > r.longestCpuPauseMs) {
                r.longestCpuPauseMs = cpuGap;
                r.longestCpuPauseAt = done;
            }
            r.cpuPausesOver16ms += cpuGap > 16.0;
        }
        sinceTurn.start();
        cpuAtTurn = cpuNow;
        // The last burst may be short: 50 pairs in bursts of 20 go in as 20, 20 and 10.
        const qint64 end = std::min(pairs, done + burst);
        for (; done < end; ++done) {
            src.pair(done, h, m);
            appendPair(h, m);
        }
        // The timer was restarted at the top of this turn, so this covers the appending alone,
        // without the painting that follows.
        r.longestBurstMs = std::max(r.longestBurstMs, sinceTurn.nsecsElapsed() / 1e6);
        if (done >= pairs) {
            driver.stop();
            loop.quit();
        }
    });
    const qint64 cpuStart = threadCpuNs();
    total.start();
    sinceTurn.start();
    driver.start();
    loop.exec();
    // The last layout and repaint belong to the cost.
    view.repaint();
    r.seconds = total.nsecsElapsed() / 1e9;
    r.cpuSeconds = (threadCpuNs() - cpuStart) / 1e9;
    r.turns = qint64(gaps.size());
    if (!gaps.empty()) {
        // For 49,999 gaps this is index 49,949. The cap keeps the index valid whatever the number
        // of gaps. nth_element puts the right value there without a full sort, but it loses the
        // order in time.
        const size_t k = std::min(gaps.size() - 1, size_t(double(gaps.size()) * 0.999));
        std::nth_element(gaps.begin(), gaps.begin() + qsizetype(k), gaps.end());
        r.p999PauseMs = gaps[k];
    }
    r.peakMb = (ProcStatusKb(QStringLiteral("self"), "VmHWM") - baseKb) / 1024.0;
    r.afterMb = (ProcStatusKb(QStringLiteral("self"), "VmRSS") - baseKb) / 1024.0;
    return r;
}

void print(const char *name, const TResult &r, int burst)
{
    std::printf("%s: %lld pairs, %d pairs per event-loop turn\n", name, (long long)r.pairs, burst);
    std::printf("  time per pair:       %8.2f us   (wall; total %.2f s, event loop and painting "
                "included)\n",
                r.seconds * 1e6 / double(r.pairs), r.seconds);
    std::printf("  GUI-thread CPU/pair: %8.2f us   (total %.2f s)\n",
                r.cpuSeconds * 1e6 / double(r.pairs), r.cpuSeconds);
    std::printf("  peak memory growth:  %8.1f MB   (VmHWM - VmRSS before; RSS growth after: %.1f "
                "MB)\n",
                r.peakMb, r.afterMb);
    std::printf("  longest GUI pause:   %8.2f ms   (longest wall gap between event-loop turns; "
                "%lld of %lld gaps over 16 ms; 99.9%% under %.2f ms; longest burst %.2f ms)\n",
                r.longestPauseMs, (long long)r.pausesOver16ms, (long long)r.turns, r.p999PauseMs,
                r.longestBurstMs);
    std::printf("  longest CPU pause:   %8.2f ms   (GUI-thread CPU time between turns, "
                "preemption left out; %lld over 16 ms; longest after pair %lld)\n",
                r.longestCpuPauseMs, (long long)r.cpuPausesOver16ms,
                (long long)r.longestCpuPauseAt);
}

// The target is the pair count given to TLogView, so the two views can be compared: with the
// defaults the figures of 20,000 pairs are multiplied by 50.
void extrapolate(const TResult &r, qint64 target)
{
    const double f = double(target) / double(r.pairs);
    std::printf("  extrapolated (linearly, not measured) to %lld pairs: %.1f s, %.0f MB\n",
                (long long)target, r.seconds * f, r.peakMb * f);
}

int runLogView(qint64 pairs, int burst)
{
    TLogView view;
    view.resize(800, 600);
    view.show();
    const TResult r = stream(
        view, pairs, burst,
        [&view](const TLogLine &h, const TLogLine &m) {
            // The pair goes in through the TLogSink interface, both lines within one update, and
            // the view is scrolled once after it.
            TLogSink &sink = view;
            sink.beginUpdate();
            sink.appendLine(h);
            sink.appendLine(m);
            sink.endUpdate();
            sink.scrollToEnd();
        },
        [&view] { view.clear(); });
    print("TLogView", r, burst);
    std::printf("  store holds %.1f MB for %lld lines; view at the end: %s\n",
                view.store().bytesUsed() / 1048576.0, (long long)view.lineCount(),
                view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum()
                    ? "following the last line"
                    : "NOT at the last line");
    return 0;
}

void applyFormat(QTextCharFormat &fmt, const TLogLine &l, const QColor &windowText)
{
    // The colour's integer value is the index, so the table must keep the order of the
    // enumerators. WindowText never reads it, as that colour comes from the widget's palette.
    static const QColor colours[] = {QColor(), QColor(0, 0, 255), QColor(0, 128, 0),
                                     QColor(255, 0, 0)};
    fmt.setForeground(l.colour == TLogColour::WindowText ? windowText : colours[int(l.colour)]);
    fmt.setFontPointSize(l.pointSize);
    fmt.setFontWeight(l.bold ? QFont::Bold : QFont::Normal);
}

// Works for both Qt editors because it uses only members they share, such as document(), clear()
// and verticalScrollBar().
template <class TEdit> int runTextEdit(const char *name, qint64 pairs, int burst, qint64 target)
{
    TEdit edit;
    edit.setReadOnly(true);
    edit.resize(800, 600);
    edit.show();
    const QColor windowText = edit.palette().color(QPalette::Text);
    // An empty document already holds one block. The first line goes into it, and a new block is
    // inserted only before later lines; otherwise the text would start with a blank line.
    bool first = true;
    const TResult r = stream(
        edit, pairs, burst,
        [&](const TLogLine &h, const TLogLine &m) {
            QTextCursor c(edit.document());
            c.movePosition(QTextCursor::End);
            // The edit block joins both insertions into one change of the document, so it is not
            // updated separately for each line.
            c.beginEditBlock();
            for (const TLogLine *l : {&h, &m}) {
                QTextCharFormat fmt;
                applyFormat(fmt, *l, windowText);
                if (!first)
                    c.insertBlock();
                first = false;
                c.insertText(l->text, fmt);
            }
            c.endEditBlock();
            // Queued, so the scrolling runs once the burst has returned to the event loop. One
            // call is queued per pair, 20 for a burst of 20, and their cost falls into the gap
            // between turns.
            QMetaObject::invokeMethod(
                &edit,
                [&edit] {
                    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
                },
                Qt::QueuedConnection);
        },
        [&] {
            edit.clear();
            // Clearing leaves a single empty block again, so the next line must not insert one
            // before itself.
            first = true;
        });
    print(name, r, burst);
    extrapolate(r, target);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A platform or display that is already configured is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Log view streaming benchmark");
    p.addHelpOption();
    QCommandLineOption pairsOpt("pairs", "Pairs streamed into TLogView.", "N", "1000000");
    QCommandLineOption editOpt("textedit-pairs", "Pairs streamed into QTextEdit.", "M", "20000");
    QCommandLineOption burstOpt("burst", "Pairs appended per event-loop turn.", "B", "20");
    QCommandLineOption onlyOpt("only", "Run one view: logview, textedit or plaintextedit.", "VIEW");
    p.addOptions({pairsOpt, editOpt, burstOpt, onlyOpt});
    p.process(app);
    // Text that is not a number converts to 0 and becomes 1 here, as do negative values. The
    // results are divided by the pair counts and by the burst, so none of them may be zero.
    const qint64 pairs = std::max<qint64>(1, p.value(pairsOpt).toLongLong());
    const qint64 editPairs = std::max<qint64>(1, p.value(editOpt).toLongLong());
    const int burst = std::max(1, p.value(burstOpt).toInt());

    const QString only = p.value(onlyOpt);
    // The child processes started below arrive here with --only set, run one view and return, so
    // they start no children of their own.
    if (only == QLatin1String("logview"))
        return runLogView(pairs, burst);
    if (only == QLatin1String("textedit"))
        return runTextEdit<QTextEdit>("QTextEdit", editPairs, burst, pairs);
    if (only == QLatin1String("plaintextedit"))
        return runTextEdit<QPlainTextEdit>("QPlainTextEdit", editPairs, burst, pairs);
    if (!only.isEmpty()) {
        std::fprintf(stderr, "unknown view for --only\n");
        return 2;
    }

    int rc = 0;
    // The plain text edit is not part of the default run; it needs --only plaintextedit.
    for (const char *view : {"logview", "textedit"}) {
        QProcess child;
        // The children write straight to this process's output, so nothing has to be read and
        // passed on.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--only", view, "--pairs", QString::number(pairs), "--textedit-pairs",
                     QString::number(editPairs), "--burst", QString::number(burst)});
        // -1 waits without a time limit, so the views run one after the other and do not compete
        // for the processor.
        child.waitForFinished(-1);
        rc |= child.exitCode();
        std::fflush(stdout);
    }
    return rc;
}
