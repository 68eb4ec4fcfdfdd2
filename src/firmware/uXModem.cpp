/*
 * Prepares a firmware image for sending: the file is read whole into memory, cut into numbered,
 * padded blocks with a checksum, and queued with a closing EOT. The sender takes items from the
 * front of that queue and relies on their numbers and counts for progress and messages.
 */
#include "uXModem.h"

#include "uAddedResStrings.h"

#include <QFile>

quint16 CalCrc(const QByteArray &buf, int StartByte, int count)
{
    quint16 crc = 0;
    const int end = qMin(int(buf.size()), StartByte + count);
    for (int i = qMax(0, StartByte); i < end; ++i) {
        crc ^= quint16(quint8(buf[i])) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray BuildXModemBlock(int blockNo, const QByteArray &data)
{
    // Data beyond 128 bytes is cut off. The CRC below covers the padding too, so padding has to
    // come first.
    QByteArray payload = data.left(XModem::DataSize);
    payload.append(XModem::DataSize - payload.size(), XModem::PAD);
    // Block 256 goes out as 0 with complement 255, block 257 as 1 with 254.
    const quint8 no = quint8(blockNo & 0xFF);
    const quint16 crc = CalCrc(payload, 0, XModem::DataSize);
    QByteArray block;
    block.reserve(XModem::BlockSize);
    block.append(XModem::SOH);
    block.append(char(no));
    block.append(char(255 - no));
    block.append(payload);
    block.append(char(crc >> 8));
    block.append(char(crc & 0xFF));
    return block;
}

TXModemQueue BuildXModemQueue(const QByteArray &image)
{
    TXModemQueue queue;
    // Rounds up: 300 bytes give 427 / 128 = 3 blocks, the last with 44 data bytes. An empty image
    // gives no blocks, just the EOT.
    const int n = int((image.size() + XModem::DataSize - 1) / XModem::DataSize);
    for (int k = 1; k <= n; ++k) {
        TXModemData item;
        item.SendChar = BuildXModemBlock(k, image.mid((k - 1) * XModem::DataSize, XModem::DataSize));
        item.listcount = k;
        item.sumcount = n;
        queue.push_back(std::move(item));
    }
    // Keeps listcount 0, by which the sender tells the EOT from a block.
    TXModemData eot;
    eot.SendChar = QByteArray(1, XModem::EOT);
    queue.push_back(std::move(eot));
    return queue;
}

bool ReadFirmwareFile(const QString &path, QByteArray &image, QString &error)
{
    image.clear();
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        error = path.isEmpty() ? GetResStr(resFwNoFileChosen)
                               : GetResStr(resFwCannotRead).arg(path, f.errorString());
        return false;
    }
    // Read one byte past the limit: the size may change while we read.
    image = f.read(cMaxFirmwareBytes + 1);
    // Checked before the size, so a read error is not reported as an empty file.
    if (f.error() != QFileDevice::NoError) {
        error = GetResStr(resFwCannotRead).arg(path, f.errorString());
        image.clear();
        return false;
    }
    if (image.isEmpty()) {
        error = GetResStr(resFwFileEmpty).arg(path);
        return false;
    }
    if (image.size() > cMaxFirmwareBytes) {
        error = GetResStr(resFwFileTooLarge).arg(path);
        image.clear();
        return false;
    }
    return true;
}
