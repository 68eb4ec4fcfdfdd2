#pragma once

#include "uLogSink.h"
#include "uPublic.h"

#include <cstdio>

// Log lines as the log writer renders them, one per line on standard error;
// received bytes in them cannot steer the terminal.
class TStderrSink : public TLogSink
{
public:
    void appendLine(const TLogLine &line) override
    {
        const QByteArray text = EscapeControls(line.text).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fputc('\n', stderr);
        ++FLines;
    }
    void endUpdate() override { std::fflush(stderr); }
    qint64 lineCount() const override { return FLines; }
    void clear() override { FLines = 0; }

private:
    qint64 FLines = 0;
};
