#include "uCommCtrl.h"

#include "uAppValues.h"
#include "uDataBind.h"
#include "uProFun.h"
#include "uRichEditCtrl.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace {

QSerialPort::Parity toQt(TParity p)
{
    switch (p) {
    case ptOdd:
        return QSerialPort::OddParity;
    case ptEven:
        return QSerialPort::EvenParity;
    case ptMark:
        return QSerialPort::MarkParity;
    case ptSpace:
        return QSerialPort::SpaceParity;
    case ptNone:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::DataBits toQt(TByteSize b)
{
    switch (b) {
    case _5:
        return QSerialPort::Data5;
    case _6:
        return QSerialPort::Data6;
    case _7:
        return QSerialPort::Data7;
    case _8:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::StopBits toQt(TStopBits s)
{
    switch (s) {
    case _1_5:
        return QSerialPort::OneAndHalfStop;
    case _2:
        return QSerialPort::TwoStop;
    case _1:
        break;
    }
    return QSerialPort::OneStop;
}

int indexOfName(const QStringList &names, const QString &s)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(s, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int fillList(QStringList &list, const QStringList &names, int ordinal, int deflt)
{
    list = names;
    return (ordinal >= 0 && ordinal < names.size()) ? ordinal : deflt;
}

// Bytes as text, one character per byte (the boot loader speaks ASCII).
QString latin1(const QByteArray &b)
{
    return QString::fromLatin1(b);
}

} // namespace

const QStringList &ParityNames()
{
    static const QStringList n{"None", "Odd", "Even", "Mark", "Space"};
    return n;
}

const QStringList &ByteSizeNames()
{
    static const QStringList n{"_5", "_6", "_7", "_8"};
    return n;
}

const QStringList &StopBitsNames()
{
    static const QStringList n{"_1", "_1_5", "_2"};
    return n;
}

int ParityFromName(const QString &s)
{
    return indexOfName(ParityNames(), s);
}

int ByteSizeFromName(const QString &s)
{
    return indexOfName(ByteSizeNames(), s);
}

int StopBitsFromName(const QString &s)
{
    return indexOfName(StopBitsNames(), s);
}

int FillParityList(QStringList &list, int ordinal)
{
    return fillList(list, ParityNames(), ordinal, ptNone);
}

int FillByteSizeList(QStringList &list, int ordinal)
{
    return fillList(list, ByteSizeNames(), ordinal, _8);
}

int FillStopBitsList(QStringList &list, int ordinal)
{
    return fillList(list, StopBitsNames(), ordinal, _1);
}

int CalcReadIntervalTimeout(quint32 baud)
{
    if (baud <= 57600) {
        const quint32 per300 = baud / 300;
        return per300 == 0 ? 2000 : int(2000 / per300);
    }
    return 20;
}

int CalcFrameSilenceUs(quint32 baud, TByteSize byteSize, TParity parity, TStopBits stopBits)
{
    if (baud > 19200 || baud == 0)
        return 1750;
    // Half bits, so that 1.5 stop bits count exactly.
    const int halfBits = 2 * (1 + 5 + int(byteSize)) + (parity == ptNone ? 0 : 2) +
                         (stopBits == _1 ? 2 : stopBits == _1_5 ? 3 : 4);
    const qint64 num = qint64(7) * halfBits * 1'000'000; // 3.5 = 7 / 2, halves: / 4
    const qint64 den = qint64(4) * baud;
    return int((num + den - 1) / den);
}

QString trimchar(const QString &S, QChar ch)
{
    QString r = S;
    r.remove(ch);
    return r;
}

QStringList GetSerialPorts()
{
    QStringList ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports << info.systemLocation();

    // A simulator leaves a file named by its PID; a stale one (process gone,
    // device gone) is skipped.
    QDir dir(SimulatorRegistryDir());
    const auto entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &fi : entries) {
        bool ok = false;
        const qint64 pid = fi.fileName().toLongLong(&ok);
        if (!ok || pid <= 0 || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            continue;
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString path = QString::fromUtf8(f.readLine(4096)).trimmed();
        if (path.startsWith(QLatin1String("/dev/")) && QFileInfo::exists(path) &&
            !ports.contains(path))
            ports << path;
    }
    return ports;
}

int FillSerialPortList(QStringList &list, const QString &name)
{
    list = GetSerialPorts();
    if (name.isEmpty())
        return -1;
    return int(list.indexOf(name));
}

TCommCtrl::TCommCtrl(TAppValues &values, QObject *parent)
    : QObject(parent), FValues(values), FPort(new QSerialPort(this))
{
    connect(&FGapTimer, &TSilenceTimer::timeout, this, &TCommCtrl::flushBlock);
    connect(FPort, &QSerialPort::readyRead, this, &TCommCtrl::onReadyRead);
    connect(FPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onPortError(int(e)); });
}

TCommCtrl::~TCommCtrl()
{
    if (FPort->isOpen())
        FPort->close();
    delete FLogCtrl;
}

TRichEditCtrl *TCommCtrl::CreatLogCtrl(TLogSink *sink)
{
    delete FLogCtrl;
    FLogCtrl = new TRichEditCtrl(sink, FValues, QString());
    FLogCtrl->setHeadFilter(TsetHeadType{htLineType, htWhois, htTime});
    FLogCtrl->setMsgFontSize(12);
    FLogCtrl->setDataHexAscType(haHex);
    return FLogCtrl;
}

bool TCommCtrl::Open(const QString &psComName, quint32 pBaudRate, TParity pParity,
                     TByteSize pByteSize, TStopBits pStopBits)
{
    FPortName = psComName;
    FBaudRate = pBaudRate;
    FParity = pParity;
    FByteSize = pByteSize;
    FStopBits = pStopBits;
    return Open();
}

bool TCommCtrl::Open()
{
    if (FPort->isOpen())
        FPort->close();
    FGapTimer.stop();
    FBlock.clear();
    FOverflow = 0;
    FBootText.clear();
    FReadIntervalTimeout = CalcReadIntervalTimeout(FBaudRate);
    FFrameSilenceUs = CalcFrameSilenceUs(FBaudRate, FByteSize, FParity, FStopBits);

    FOpenStatus = false;
    if (!FPortName.isEmpty() && FBaudRate >= 300) {
        FPort->setPortName(FPortName);
        if (FPort->open(QIODevice::ReadWrite)) {
            const bool set =
                FPort->setBaudRate(qint32(FBaudRate)) && FPort->setParity(toQt(FParity)) &&
                FPort->setDataBits(toQt(FByteSize)) && FPort->setStopBits(toQt(FStopBits)) &&
                FPort->setFlowControl(QSerialPort::NoFlowControl);
            // DTR and RTS are not driven; a pseudo-terminal refuses both.
            FPort->setDataTerminalReady(false);
            FPort->setRequestToSend(false);
            FOpenStatus = set;
            if (!set)
                FPort->close();
        }
    }

    if (!FLogCtrl)
        return FOpenStatus;
    if (FOpenStatus) {
        FLogCtrl->setWhois(FPortName);
        FLogCtrl->AddOk(QStringLiteral("%1 (%2,%3,%4,%5,%6) Opend ")
                            .arg(FPortName)
                            .arg(FBaudRate)
                            .arg(ParityNames().at(FParity), ByteSizeNames().at(FByteSize),
                                 StopBitsNames().at(FStopBits))
                            .arg(FReadIntervalTimeout));
    } else {
        FLogCtrl->setWhois(QString());
        FLogCtrl->AddWarn(FPortName + QStringLiteral(" Open Failure "));
    }
    return FOpenStatus;
}

bool TCommCtrl::Close()
{
    FGapTimer.stop();
    FBlock.clear();
    FOverflow = 0;
    FBootText.clear();
    if (FPort->isOpen()) {
        FPort->flush(); // what was just written (a cancel, say) still goes out
        // The flush may find the port gone: it is closed and logged as lost.
        if (!FPort->isOpen())
            return true;
        FPort->close();
    }
    FOpenStatus = false;
    if (FLogCtrl) {
        FLogCtrl->AddOk(QStringLiteral("Serial port ") + FPortName + QStringLiteral(" closed"));
        FLogCtrl->setWhois(QString());
    }
    return true;
}

bool TCommCtrl::SendPbuf(const QByteArray &pDataToWrite)
{
    const bool written = FPort->isOpen() && FPort->write(pDataToWrite) == pDataToWrite.size();
    if (!FLogCtrl)
        return written;
    if (!written) {
        FLogCtrl->AddWarn(QStringLiteral("Send failure !"));
        return false;
    }
    const THexAscType hat = FLogCtrl->DataHexAscType();
    if (hat == haHex || hat == haUnknow)
        FLogCtrl->AddTx(BytesToHexLog(pDataToWrite), haHex);
    if (hat == haAsc || hat == haUnknow)
        FLogCtrl->AddTx(latin1(pDataToWrite), haAsc);
    return true;
}

bool TCommCtrl::SendStr(const QByteArray &psSendStr)
{
    return SendPbuf(psSendStr);
}

bool TCommCtrl::SendUartParam(const TDataBind &AData)
{
    return SendPbuf(AppendCrc(AData.ToSendBuf));
}

void TCommCtrl::SendFrame(const QByteArray &body)
{
    SendPbuf(AppendCrc(body));
}

bool TCommCtrl::SendReadUartParam(const QString &Command)
{
    const QString hex = trimchar(Command, QLatin1Char(' '));
    const int L = int(hex.size());
    const int n = L / 2 + L % 2;
    QByteArray frame(FValues.AddCrc ? n + 2 : n, '\0');
    for (int i = 0; i + 1 < L; i += 2)
        frame[i / 2] = char(hex.mid(i, 2).toUInt(nullptr, 16));
    if (FValues.AddCrc) {
        const int crc = CRCCheck(frame, n);
        frame[n] = char(crc & 0xFF);
        frame[n + 1] = char((crc >> 8) & 0xFF);
    }
    return SendPbuf(frame);
}

bool TCommCtrl::holdsOneCompleteAnswer() const
{
    const int expected = ExpectedAnswerLength(FBlock);
    if (expected <= 0 || FBlock.size() != expected)
        return false;
    TrModbusRtuRcv probe;
    return ParseRtuResponse(FBlock, probe);
}

void TCommCtrl::onReadyRead()
{
    const QByteArray got = FPort->readAll();
    if (FOverflow > 0 || FBlock.size() + got.size() > cMaxBlock) {
        // Noise: keep what the log line shows, count the rest, and wait for
        // the line to fall silent.
        const qsizetype keep = qMax<qsizetype>(0, cLogBlockBytes - FBlock.size());
        FBlock += got.left(keep);
        FOverflow += got.size() - qMin(keep, got.size());
        FGapTimer.start(std::chrono::milliseconds(FReadIntervalTimeout));
        return;
    }
    FBlock += got;
    // In the Modbus states a block that is exactly one valid answer ends
    // after a silence of 3.5 characters (Modbus's own end of frame) rather
    // than the much longer block silence, which would triple a read-all pass.
    // Bytes that follow sooner (a second copy) join the block, which then
    // fails as a whole instead of passing for the next request's answer.
    if ((FValues.Line.CommState() == csScan || FValues.Line.CommState() == csModbus) &&
        holdsOneCompleteAnswer()) {
        FGapTimer.start(std::chrono::microseconds(FFrameSilenceUs));
        return;
    }
    // During a transfer the answers are single bytes (ACK, NAK, CAN, 'C'):
    // waiting out the silence would cost 20 ms a block.
    if (FValues.Line.CommState() == csTransfer && FBlock.size() == 1) {
        FGapTimer.stop();
        flushBlock();
        return;
    }
    FGapTimer.start(std::chrono::milliseconds(FReadIntervalTimeout));
}

void TCommCtrl::onPortError(int error)
{
    // Only the errors of a port that has gone away: the device was removed,
    // or the other end of the line hung up (reads end without data, which
    // would otherwise wake the event loop thousands of times a second).
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::PermissionError)
        return;
    if (!FPort->isOpen())
        return;
    // A device node that has vanished (an adapter pulled out) says so; the
    // system's error text for it reads like a busy line.
    const QString path = QSerialPortInfo(FPortName).systemLocation();
    const QString reason = QFileInfo::exists(path) ? FPort->errorString()
                                                   : QStringLiteral("the device was removed");
    FGapTimer.stop();
    FBlock.clear();
    FOverflow = 0;
    FBootText.clear();
    FPort->close();
    FPort->clearError();
    FOpenStatus = false;
    if (FLogCtrl) {
        FLogCtrl->AddWarn(QStringLiteral("Serial port ") + FPortName +
                          QStringLiteral(" lost (") + reason + QStringLiteral("), closed"));
        FLogCtrl->setWhois(QString());
    }
    Q_EMIT OnPortLost(reason);
}

void TCommCtrl::DiscardInput()
{
    FGapTimer.stop();
    FBlock.clear();
    FOverflow = 0;
    if (FPort && FPort->isOpen())
        FPort->clear(QSerialPort::Input);
}

void TCommCtrl::flushBlock()
{
    const QByteArray block = FBlock;
    const qint64 overflow = FOverflow;
    FBlock.clear();
    FOverflow = 0;
    if (overflow > 0) {
        LogRx(block, block.size() + overflow);
        Q_EMIT OnRcvCorrupt(block);
        return;
    }
    if (!block.isEmpty())
        ReceiveData(block);
}

void TCommCtrl::LogRx(const QByteArray &block, qint64 length)
{
    if (!FLogCtrl)
        return;
    if (length <= cLogBlockBytes && block.size() == length) {
        FLogCtrl->AddLine(BytesToHexLog(block), ltRxOk, FPortName, haUnknow, QString());
        return;
    }
    FLogCtrl->AddLine(BytesToHexLog(block.left(cLogBlockBytes)) +
                          QStringLiteral("... (%1 bytes, dropped)").arg(length),
                      ltRxOk, FPortName, haUnknow, QString());
}

void TCommCtrl::ReceiveData(const QByteArray &block)
{
    if (FValues.Line.CommState() == csBootWait || FValues.Line.CommState() == csBootConfirm) {
        // A prompt may arrive split over two blocks: look for it in the tail
        // of what the boot loader printed, and forget what matched.
        FBootText += block;
        if (FBootText.size() > cBootTextKeep)
            FBootText.remove(0, FBootText.size() - cBootTextKeep);
        const QString text = latin1(FBootText);
        if (text.contains(QStringLiteral("'F': update firmware\r\n"))) {
            FBootText.clear();
            SendStr(QByteArrayLiteral("F"));
            FValues.Line.SetCommState(csBootConfirm);
        } else if (text.contains(QStringLiteral("Sure to update, 'Y' or 'N'\r\n>"))) {
            FBootText.clear();
            SendStr(QByteArrayLiteral("Y"));
        } else if (block == "C") {
            FBootText.clear();
            FValues.Line.SetCommState(csTransfer);
        }
        return;
    }
    FBootText.clear();
    if (FValues.Line.CommState() == csTransfer) {
        Q_EMIT OnRcvXModem(block);
        return;
    }
    if (block.size() < 5) {
        Q_EMIT OnRcvCorrupt(block);
        return;
    }
    if (block.size() > cMaxBlock) {
        LogRx(block.left(cLogBlockBytes), block.size());
        Q_EMIT OnRcvCorrupt(block.left(cLogBlockBytes));
        return;
    }
    LogRx(block, block.size());
    TrModbusRtuRcv rcv;
    if (ParseRtuResponse(block, rcv)) {
        Q_EMIT OnRcvModbus(rcv);
        return;
    }
    // The address scan sends without waiting for answers, so the answers of
    // neighbouring addresses can meet in one block. Elsewhere two frames in
    // one block stay a failure: a repeated answer must not pass for the next.
    if (FValues.Line.CommState() == csScan) {
        const QList<TrModbusRtuRcv> answers = SplitScanAnswers(block);
        for (const TrModbusRtuRcv &a : answers)
            Q_EMIT OnRcvModbus(a);
        if (!answers.isEmpty())
            return;
    }
    Q_EMIT OnRcvCorrupt(block);
}

QList<TrModbusRtuRcv> TCommCtrl::SplitScanAnswers(const QByteArray &block)
{
    QList<TrModbusRtuRcv> out;
    QList<quint8> addresses;
    for (int at = 0; at < block.size();) {
        const QByteArray rest = block.mid(at);
        const int length = ExpectedAnswerLength(rest);
        TrModbusRtuRcv rcv;
        if (length <= 0 || length > rest.size() || !ParseRtuResponse(rest.left(length), rcv))
            return {};
        // One address answering twice is two controllers on it: a clash.
        if (addresses.contains(rcv.DevId))
            return {};
        addresses << rcv.DevId;
        out << rcv;
        at += length;
    }
    return out.size() >= 2 ? out : QList<TrModbusRtuRcv>();
}
