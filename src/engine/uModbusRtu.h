#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A checked answer as both channels deliver it.
struct TrModbusRtuRcv
{
    quint8 DevId = 0;
    quint8 FunCode = 0;    // bit 7 set in an exception answer
    quint8 Len = 0;        // bytes in Value: frame length - 5
    quint16 StartAddr = 0; // not filled by the channels
    QByteArray Value;      // frame bytes 3 .. n-3
    QString DataTypes;     // not filled by the channels
    QByteArray Frame;      // the whole frame, CRC included
};

// CRC-16/MODBUS of the first len bytes of value (low 16 bits of the result).
int CRCCheck(const QByteArray &value, int len);
int CRCCheck(const char *value, int len);

// body followed by its CRC, low byte first.
QByteArray AppendCrc(const QByteArray &body);

// Acceptance rule for one received block: at least 5 bytes and a matching
// CRC over all but the last two. Nothing else is checked.
bool ParseRtuResponse(const QByteArray &block, TrModbusRtuRcv &out);

// Each byte as two upper-case hex digits followed by one blank.
QString BytesToHexLog(const QByteArray &bytes);

// Length of the answer frame that starts the buffer, when it can be told from
// the bytes so far: 5 for an exception, 8 for a write echo (05, 06, 10),
// 5 + byte count for a read (01, 02, 03). Returns 0 while it cannot be told
// yet and -1 for a function code that is not an answer we know.
int ExpectedAnswerLength(const QByteArray &buf);
