#pragma once

// Shared pieces of the fuzz targets: one QCoreApplication for the whole run
// (timers and text codecs want one) and a log sink that drops every line but
// still makes the writer format it.

#include "uLogSink.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

class TNullSink : public TLogSink
{
public:
    qint64 count = 0;
    void appendLine(const TLogLine &line) override { count += line.text.size() > 0 ? 1 : 0; }
    qint64 lineCount() const override { return count; }
    void clear() override { count = 0; }
};

inline void FuzzInitApp(int *argc, char ***argv)
{
    static QCoreApplication *app = nullptr;
    if (!app)
        app = new QCoreApplication(*argc, *argv);
}

inline QByteArray FuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Aborts the run with msg when a property of the code under test fails.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            qFatal("fuzz property failed: %s (%s:%d)", #cond, __FILE__, __LINE__);                 \
    } while (0)
