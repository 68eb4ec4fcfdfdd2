#pragma once

#include <QByteArray>
#include <QString>

#include <deque>

// XModem-CRC as the controllers' boot loader speaks it: 128-byte blocks, each
// SOH, number, 255 - number, data, CRC-16/XMODEM high byte first; EOT ends.
namespace XModem {
constexpr char SOH = 0x01;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr char CRC = 'C'; // the receiver asks for the CRC variant
constexpr char PAD = 0x1A;
constexpr int DataSize = 128;
constexpr int BlockSize = DataSize + 5;
} // namespace XModem

enum TXMStatus {
    xmsUnExecuted, // not yet sent
    xmsWaitResult, // sent, waiting for the answer
    xmsRepeat,     // refused or unanswered, to be sent again
    xmsSuccess     // acknowledged
};

// One item of the transmit queue: a block or the closing EOT.
struct TXModemData
{
    QByteArray SendChar;
    TXMStatus Status = xmsUnExecuted;
    int listcount = 0; // position of the block in the file from 1; 0 for EOT
    int sumcount = 0;  // blocks of the file; 0 for EOT
    int Tries = 0;     // times written to the port
};

using TXModemQueue = std::deque<TXModemData>;

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no final inversion) over count
// bytes of buf from StartByte; bytes beyond the end of buf are not read.
quint16 CalCrc(const QByteArray &buf, int StartByte, int count);

// The 133 bytes of block blockNo (1-based; the number on the wire wraps at 256)
// holding data, filled up to 128 bytes with 0x1A.
QByteArray BuildXModemBlock(int blockNo, const QByteArray &data);

// The transmit queue of an image: its blocks, then EOT.
TXModemQueue BuildXModemQueue(const QByteArray &image);

// Largest firmware file accepted.
constexpr qint64 cMaxFirmwareBytes = 8 * 1024 * 1024;

// Reads a firmware file as it is now. False, with the reason in error, when it
// cannot be read, is empty or is larger than cMaxFirmwareBytes.
bool ReadFirmwareFile(const QString &path, QByteArray &image, QString &error);
