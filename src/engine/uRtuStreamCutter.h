#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <vector>

// Cuts the answer stream of an RTU-over-TCP connection into frames. TCP keeps
// no message boundaries: an answer may come in several reads, or glued to
// stray bytes. Only what arrives after a request went out can be its answer,
// so Expect() empties the buffer; an answer frame starts with the request's
// slave address and its function code (bit 7 set for an exception) and is
// as long as ExpectedAnswerLength says, CRC included. Bytes that cannot start
// that frame are dropped at once, bytes after a complete frame with it, and
// the rest when the stream falls silent (Flush). Memory stays bounded
// whatever a peer sends, and the work stays linear in the bytes received.
//
// A peer (or a gateway) may send an answer again later. A frame byte for
// byte like an answer recently handed over for another request is held, not
// returned: the real answer may follow, and wins when it does. Only when
// nothing better came in time does the owner take the held frame
// (TakeHeld). Of several complete answers in one piece, the last that is no
// such copy is the answer. Two different copies for one request cancel out.
class TRtuStreamCutter
{
public:
    static constexpr int cMaxFrame = 255 + 5;
    // Held at most while no answer is awaited (a flood, a peer talking on
    // its own); anything older is dropped.
    static constexpr int cMaxBuffer = 4096;
    // Dropped bytes kept for the log; the rest is only counted.
    static constexpr int cMaxDroppedKept = 256;
    // Answers remembered to recognise copies of them.
    static constexpr int cRemembered = 16;

    // A request went out. Its first two bytes (address, function) shape the
    // answer looked for; a request of fewer than two bytes or to the
    // broadcast address awaits nothing in particular. A held frame is
    // dropped: it answered nothing.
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

    // A copy of an earlier answer waits for the real one.
    bool Holding() const { return !FHeld.isEmpty(); }
    // The peer has been seen sending an answer again (a copy dropped, or a
    // held one beaten by the real answer): a held frame deserves a longer
    // wait. Until the next Reset.
    bool Repeating() const { return FRepeating; }
    // Nothing better came: the held frame is the answer after all.
    QByteArray TakeHeld();

    // Bytes that were waiting when an answer was complete: they came before
    // the next request and are dropped.
    void Discard(const QByteArray &bytes);

    int Pending() const { return int(FBuf.size()) - FHead; }
    bool Awaiting() const { return FAwait; }
    // Bytes dropped since the last call (at most cMaxDroppedKept of them) and
    // their full count.
    QByteArray TakeDropped(qint64 *count = nullptr);
    // Bytes run through the CRC since the start: what cutting cost.
    qint64 CrcBytes() const { return FCrcBytes; }

private:
    struct TAnswered
    {
        QByteArray request; // its first six bytes: address, function, start, count
        QByteArray answer;
    };

    QByteArray Cut();
    void Drop(int n);
    void Append(const char *d, int n);
    void Compact();
    bool CrcOk(int at, int len) const;
    bool IsCopy(const QByteArray &frame) const;
    QByteArray Answered(const QByteArray &frame);
    void NoteCopiesIn(const char *d, int n);

    QByteArray FBuf;
    int FHead = 0; // bytes before it are gone
    // CRC register over FBuf from zero before each byte: a frame's CRC
    // follows from two of them, whatever its length.
    std::vector<quint16> FPrefix{0};
    bool FAwait = false;
    quint8 FAddr = 0;
    quint8 FFun = 0;
    QByteArray FRequest;
    QByteArray FHeld;
    QList<TAnswered> FAnswered;
    QByteArray FDropped;
    qint64 FDroppedCount = 0;
    qint64 FCrcBytes = 0;
    bool FRepeating = false;
    // Two different copies came for this request: no telling which, if
    // either, answers it; only a frame that is no copy will.
    bool FAmbiguous = false;
};
