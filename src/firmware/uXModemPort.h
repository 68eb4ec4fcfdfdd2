#pragma once

#include "uModbusChannel.h"

#include <QByteArray>

// What the sender needs of the serial line: is it open, write these bytes.
class TXModemPort
{
public:
    virtual ~TXModemPort() = default;
    virtual bool IsOpen() const = 0;
    // Writes bytes exactly as given; false when the line refused them.
    virtual bool Write(const QByteArray &bytes) = 0;
    // Drops what was received before the next write: it cannot answer it.
    virtual void DiscardInput() {}
};

// The serial channel (any channel that writes raw bytes) as the sender's line.
class TXModemChannelPort : public TXModemPort
{
public:
    explicit TXModemChannelPort(TModbusChannel &channel) : FChannel(channel) {}
    bool IsOpen() const override { return FChannel.IsOpen(); }
    bool Write(const QByteArray &bytes) override { return FChannel.SendRaw(bytes); }
    void DiscardInput() override { FChannel.DiscardInput(); }

private:
    TModbusChannel &FChannel;
};
