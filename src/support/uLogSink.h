#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Colours a log line can carry. WindowText is the view's default foreground.
enum class TLogColour : quint8 { WindowText, Blue, Green, Red };

// One finished log line as the log writer hands it over: plain text, never
// markup, with the attributes it is to be shown in.
struct TLogLine
{
    QString text;
    TLogColour colour = TLogColour::WindowText;
    quint8 pointSize = 12;
    bool bold = false;
};

// Where a log writer puts its lines: the main window's log view, a recording
// sink in tests, standard error in the CLI.
class TLogSink
{
public:
    virtual ~TLogSink() = default;

    // A head+message pair is appended between beginUpdate and endUpdate, so a
    // view can repaint once per pair (or less often).
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    virtual void appendLine(const TLogLine &line) = 0;
    // Takes back the last count lines (a repeated message is written again
    // with its count); false, and nothing taken, where that is not possible.
    virtual bool removeLastLines(qint64 count)
    {
        Q_UNUSED(count);
        return false;
    }
    virtual qint64 lineCount() const = 0;
    virtual void clear() = 0;
    // Follow the last line (done after the current event, not at once).
    virtual void scrollToEnd() {}
    // The text of every line, oldest first (for saving the log to a file).
    virtual QStringList lineTexts() const { return {}; }
    // Every line as UTF-8 followed by '\n', oldest first; false on a write
    // error. A view of millions of lines streams them instead of building
    // one list.
    virtual bool writeLines(QIODevice &device) const
    {
        for (const QString &l : lineTexts()) {
            const QByteArray bytes = l.toUtf8() + '\n';
            if (device.write(bytes) != bytes.size())
                return false;
        }
        return true;
    }
};
