/*
 * Builds and checks Modbus RTU frames and tells how long an answer will be. The functions keep no
 * state between calls. AppendCrc and ParseRtuResponse share CRCCheck and the same byte order, so a
 * change to either must be made in both.
 */
#include "uModbusRtu.h"

int CRCCheck(const char *value, int len)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < len; ++i) {
        crc ^= static_cast<quint8>(value[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                            : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

int CRCCheck(const QByteArray &value, int len)
{
    // The length is clamped to the array, so a negative one yields the start value 0xFFFF.
    return CRCCheck(value.constData(), qBound(0, len, int(value.size())));
}

QByteArray AppendCrc(const QByteArray &body)
{
    const int crc = CRCCheck(body, int(body.size()));
    QByteArray frame = body;
    frame.append(char(crc & 0xFF));
    frame.append(char((crc >> 8) & 0xFF));
    return frame;
}

bool ParseRtuResponse(const QByteArray &block, TrModbusRtuRcv &out)
{
    const int n = int(block.size());
    if (n < 5)
        return false;
    const int crc = CRCCheck(block, n - 2);
    // The low byte comes first on the wire: 34 12 at the end of the block reads as 0x1234.
    const int got = quint8(block[n - 2]) | (quint8(block[n - 1]) << 8);
    if (crc != got)
        return false;
    out = TrModbusRtuRcv{};
    out.DevId = quint8(block[0]);
    out.FunCode = quint8(block[1]);
    out.Value = block.mid(3, n - 5);
    out.Len = quint8(n - 5);
    out.Frame = block;
    return true;
}

QString BytesToHexLog(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString s;
    s.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = quint8(c);
        s.append(QLatin1Char(digits[b >> 4]));
        s.append(QLatin1Char(digits[b & 0x0F]));
        s.append(QLatin1Char(' '));
    }
    return s;
}

int ExpectedAnswerLength(const QByteArray &buf)
{
    if (buf.size() < 2)
        return 0;
    const auto fc = quint8(buf[1]);
    if (fc & 0x80)
        return 5;
    switch (fc) {
    case 0x01:
    case 0x02:
    case 0x03:
        // Id, function, count and two CRC bytes make the 5. A read of one register has count 2, so
        // the frame is 7 bytes long.
        return buf.size() < 3 ? 0 : 5 + quint8(buf[2]);
    case 0x05:
    case 0x06:
    case 0x10:
        return 8;
    default:
        return -1;
    }
}
