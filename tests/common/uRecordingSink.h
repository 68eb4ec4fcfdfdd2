#pragma once

#include "uLogSink.h"

#include <QList>
#include <QStringList>

// A log sink for tests: keeps every line it is given. The line count can be
// forced (to reach the writer's clear limit without appending millions of
// lines); appendLine and clear keep the forced figure consistent.
class TRecordingSink : public TLogSink
{
public:
    QList<TLogLine> lines;
    int beginCount = 0;
    int endCount = 0;
    int clearCount = 0;
    int scrollCount = 0;
    // Lines appended since the last clear, plus any forced offset.
    qint64 extraLines = 0;

    void beginUpdate() override { ++beginCount; }
    void endUpdate() override { ++endCount; }
    void appendLine(const TLogLine &line) override { lines.append(line); }
    // Whether lines may be taken back (as the window's view allows).
    bool removable = false;
    bool removeLastLines(qint64 count) override
    {
        if (!removable || count > lines.size())
            return false;
        lines.remove(lines.size() - count, count);
        return true;
    }
    qint64 lineCount() const override { return extraLines + lines.size(); }
    void clear() override
    {
        ++clearCount;
        extraLines = 0;
        lines.clear();
    }
    void scrollToEnd() override { ++scrollCount; }

    // Pretend the view already holds n lines besides the recorded ones.
    void setLineCount(qint64 n) { extraLines = n - lines.size(); }

    QStringList lineTexts() const override { return texts(); }

    QStringList texts() const
    {
        QStringList out;
        for (const TLogLine &l : lines)
            out << l.text;
        return out;
    }

    // Warning messages (red, bold), in order.
    QStringList warnings() const
    {
        QStringList out;
        for (const TLogLine &l : lines) {
            if (l.colour == TLogColour::Red && l.bold)
                out << l.text;
        }
        return out;
    }

    // Forget what was recorded without counting it as a clear of the view.
    void reset()
    {
        lines.clear();
        extraLines = 0;
        beginCount = endCount = clearCount = scrollCount = 0;
    }
};
