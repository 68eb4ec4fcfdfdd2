#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <random>

// Stray bytes around answers.
enum TSimGarbage {
    sgNone,
    sgBefore, // 1..8 random bytes before every answer
    sgAfter,  // 1..8 random bytes after every answer
    sgFlood   // 1 MiB of random bytes once, in place of the first answer
};

struct TSimTxOptions
{
    int Baud = 9600;
    bool Pace = false;  // request and answer take their wire time
    bool Split = false; // answer in two writes
    qint64 SplitGapNs = 5'000'000;
    TSimGarbage Garbage = sgNone;
    qint64 RepeatGapNs = -1; // >= 0: the answer once more, this long after it
};

// One write to the line, AtNs after the request's last byte arrived.
struct TSimChunk
{
    qint64 AtNs = 0;
    QByteArray Bytes;
};

// How an answer goes onto the line: timing, splitting and stray bytes.
class TSimTransmitter
{
public:
    static constexpr int FloodBytes = 1 << 20;

    TSimTransmitter(const TSimTxOptions &options, std::mt19937 &rng) : FOptions(options), FRng(rng)
    {}

    // Wire time of one byte: start, 8 data and stop or parity bit.
    static qint64 ByteNs(int baud) { return baud > 0 ? 10'000'000'000LL / baud : 0; }
    // Silence that ends a frame: 3.5 characters, at least 1.75 ms.
    static qint64 SilenceNs(int baud) { return qMax<qint64>(35 * ByteNs(baud) / 10, 1'750'000); }

    QList<TSimChunk> Plan(int requestBytes, const QByteArray &answer);
    bool Paced() const { return FOptions.Pace; }
    // What the last Plan did besides sending the answer, for the log.
    QString LastNote() const { return FNote; }

private:
    QByteArray Random(int n);

    TSimTxOptions FOptions;
    std::mt19937 &FRng;
    bool FFlooded = false;
    QString FNote;
};
