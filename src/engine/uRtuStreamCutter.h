#pragma once

#include <QByteArray>
#include <QtGlobal>

// Cuts the answer stream of an RTU-over-TCP connection into frames. TCP keeps
// no message boundaries: an answer may come in several reads, or glued to
// stray bytes. Only what arrives after a request went out can be its answer,
// so Expect() empties the buffer; an answer frame starts with the request's
// slave address and its function code (bit 7 set for an exception) and is
// as long as ExpectedAnswerLength says, CRC included. Bytes that cannot start
// that frame are dropped at once, bytes after a complete frame with it, and
// the rest when the stream falls silent (Flush). Memory stays bounded
// whatever a peer sends.
class TRtuStreamCutter
{
public:
    static constexpr int cMaxFrame = 255 + 5;
    // Held at most while no answer is awaited (a flood, a peer talking on
    // its own); anything older is dropped.
    static constexpr int cMaxBuffer = 4096;
    // Dropped bytes kept for the log; the rest is only counted.
    static constexpr int cMaxDroppedKept = 256;

    // A request went out. Its first two bytes (address, function) shape the
    // answer looked for; a request of fewer than two bytes or to the
    // broadcast address awaits nothing in particular.
    void Expect(const QByteArray &request);
    // Forgets everything (connection closed or opened).
    void Reset();

    // Adds received bytes. Returns the answer frame once it is complete (and
    // its CRC matches), else an empty array.
    QByteArray Feed(const QByteArray &bytes);
    // The stream fell silent: what is held is one frame if it passes the
    // plain acceptance rule (at least five bytes, CRC), an answer to a
    // function whose length is not known; otherwise it is dropped.
    QByteArray Flush();

    // Bytes that were waiting when an answer was complete: they came before
    // the next request and are dropped.
    void Discard(const QByteArray &bytes);

    int Pending() const { return int(FBuf.size()); }
    bool Awaiting() const { return FAwait; }
    // Bytes dropped since the last call (at most cMaxDroppedKept of them) and
    // their full count.
    QByteArray TakeDropped(qint64 *count = nullptr);

private:
    QByteArray Cut();
    void Drop(int n);

    QByteArray FBuf;
    bool FAwait = false;
    quint8 FAddr = 0;
    quint8 FFun = 0;
    QByteArray FDropped;
    qint64 FDroppedCount = 0;
};
