#pragma once

#include <QByteArray>

// What the engine needs of a transport: is it ready, and send one request.
// The serial channel, the TCP channel and test doubles implement it; answers
// come back to the engine's ReceiveDataAndShow through the owner's wiring.
class TModbusChannel
{
public:
    virtual ~TModbusChannel() = default;
    virtual bool IsOpen() const = 0;
    // Sends body followed by its CRC (low byte first) and logs it as sent.
    virtual void SendFrame(const QByteArray &body) = 0;
    // Writes frame exactly as given (the raw console's bytes, CRC already
    // added or not) and logs it as sent. A channel that does not override it
    // refuses (false) and sends nothing.
    virtual bool SendRaw(const QByteArray &frame)
    {
        (void)frame;
        return false;
    }
    // Forgets what has been received and not yet handed over, so that what
    // comes next can only answer what is written next.
    virtual void DiscardInput() {}
};
