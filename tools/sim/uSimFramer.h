#pragma once

#include <QByteArray>
#include <QList>

// Cuts the byte stream a slave receives into request frames. A frame is
// complete when the length its function code implies has arrived and its CRC
// matches; on a CRC mismatch one byte is dropped and the search starts again
// one byte later. The caller calls Flush after a silence of more than 3.5
// character times.
class TSimRequestFramer
{
public:
    // Length of the request frame at the start of buf: 0 while it cannot be
    // told yet, -1 for a function code whose request length is not known.
    static int RequestLength(const QByteArray &buf);

    void Feed(const QByteArray &bytes) { FBuf.append(bytes); }
    QList<QByteArray> TakeFrames();
    // Silence: what is left cannot become the start of a frame. Drops bytes
    // from the front until a whole frame shows up or nothing is left.
    QList<QByteArray> Flush();

    int Pending() const { return int(FBuf.size()); }
    // Bytes dropped since the last call.
    int TakeDropped()
    {
        const int n = FDropped;
        FDropped = 0;
        return n;
    }

private:
    // One step: a frame, or an empty array when more bytes are needed.
    QByteArray Next();

    QByteArray FBuf;
    int FDropped = 0;
};
