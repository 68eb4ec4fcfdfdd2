/*
 * Turns messages into log lines and hands them to a TLogSink. The AddTx, AddRx, AddHint, AddWarn
 * and AddOk calls choose a line type and a source name and end in AddLine, which formats an
 * optional head, picks colour, size and weight, and appends the result between beginUpdate and
 * endUpdate. AddLine also folds a repeated message into the earlier one, using FRepeat to remember
 * what was written last. FLock guards the settings, FRepeat and the use of the sink, so a whole
 * entry is written under one lock. Exceptions from the sink stop in AddLine.
 */
#include "uRichEditCtrl.h"

#include "uAppValues.h"

#include <QMutexLocker>
#include <QSaveFile>
#include <QRegularExpression>

namespace {

// Data lines carry traffic: ShowStream can silence them, and they are neither split nor folded.
bool IsDataLine(TeLineType t)
{
    return t == ltTx || t == ltRxOk || t == ltRxErr || t == ltRxOther;
}

quint8 ClampPointSize(int size)
{
    // The size is stored in a quint8, where 256 would wrap to 0, so it is limited to 1 to 255
    // first.
    return quint8(qBound(1, size, 255));
}

} // namespace

TRichEditCtrl::TRichEditCtrl(TLogSink *AOwner, const TAppValues &AValues, const QString &aWhois)
    : FEdt(AOwner), FValues(AValues), FWhois(aWhois),
      FClock([] { return QDateTime::currentDateTime(); })
{}

TRichEditCtrl::~TRichEditCtrl() = default;

QString TRichEditCtrl::LineTypeName(TeLineType t)
{
    switch (t) {
    case ltTx:
        return QStringLiteral("Tx ->");
    case ltRxOk:
    case ltRxErr:
    case ltRxOther:
        return QStringLiteral("Rx <-");
    case ltHint:
        return QStringLiteral("Hint");
    case ltWarn:
        return QStringLiteral("Warn");
    case ltOk:
        return QStringLiteral("Success");
    case ltCustom:
        return QStringLiteral("Custom");
    }
    return QString();
}

TLogColour TRichEditCtrl::LineTypeColour(TeLineType t)
{
    switch (t) {
    case ltTx:
        return TLogColour::Blue;
    case ltRxOk:
    case ltOk:
        return TLogColour::Green;
    case ltRxErr:
    case ltWarn:
        return TLogColour::Red;
    case ltRxOther:
    case ltHint:
    case ltCustom:
        return TLogColour::WindowText;
    }
    return TLogColour::WindowText;
}

bool TRichEditCtrl::LineTypeBold(TeLineType t)
{
    // Plain weight is kept for sent and correctly received data; all other types are bold.
    return t != ltTx && t != ltRxOk;
}

QString TRichEditCtrl::HexAscMarker(THexAscType t)
{
    switch (t) {
    case haHex:
        return QStringLiteral("[Hex]");
    case haAsc:
        return QStringLiteral("[Asc]");
    case haUnknow:
        break;
    }
    return QString();
}

QString TRichEditCtrl::FormatMsg(const QString &fmt, const QList<TLogArg> &args)
{
    QString out;
    out.reserve(fmt.size() + 16 * args.size());
    qsizetype next = 0;
    const qsizetype n = fmt.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt.at(i);
        // A '%' as the last character has no specifier after it and is copied like ordinary text.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        const QChar spec = fmt.at(i + 1);
        if (spec == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if ((spec == QLatin1Char('s') || spec == QLatin1Char('d')) && next < args.size()) {
            // The argument goes straight to the output and is not scanned again, so a "%s" inside
            // it stays as it is. Both %s and %d take the next argument's text.
            out += args.at(next++).text();
            ++i;
        } else {
            // Only the '%' is copied here. The character after it follows in the next round, so
            // "50%x" comes out unchanged.
            out += c; // unknown specifier or no argument left: keep the text as written
        }
    }
    return out;
}

QString TRichEditCtrl::BuildHead(TeLineType aLineType, const QString &asWhois,
                                 THexAscType aHat) const
{
    // The head starts as ">" and gains a bracketed field for each chosen part, such as
    // ">[Warn][COM1][12:30:05:120]". AddLine counts on this single character to recognise an empty
    // head.
    QString head = QStringLiteral(">");
    if (FHeadFilter.contains(htLineType))
        head += QLatin1Char('[') + LineTypeName(aLineType) + QLatin1Char(']');
    if (!asWhois.isEmpty() && FHeadFilter.contains(htWhois))
        head += QLatin1Char('[') + asWhois + QLatin1Char(']');
    if (FHeadFilter.contains(htDate) || FHeadFilter.contains(htTime)) {
        // Date and time come from one clock reading, so they agree even at midnight. An empty
        // FClock falls back to the system time.
        const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
        if (FHeadFilter.contains(htDate))
            head += now.date().toString(QStringLiteral("[yyyy-MM-dd]"));
        if (FHeadFilter.contains(htTime))
            head += now.time().toString(QStringLiteral("[HH:mm:ss:zzz]"));
    }
    if (FHeadFilter.contains(htHexAscType))
        head += HexAscMarker(aHat);
    return head;
}

void TRichEditCtrl::AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois,
                            THexAscType aHat, const QString &asMd)
{
    // Checked before the lock: a silenced data line costs nothing.
    if (!FValues.ShowStream && IsDataLine(aLineType))
        return;

    // Held to the end of the method, so the head, message and repeat record of one entry cannot
    // mix with those of another thread.
    QMutexLocker locker(&FLock);
    if (!FEdt)
        return;
    bool begun = false;
    try {
        FEdt->beginUpdate();
        // Set only once beginUpdate has returned, so endUpdate below is called only for an update
        // that really began.
        begun = true;
        // The limit is tested before writing, so the log may pass it by one entry; the next call
        // then empties the view and starts over.
        if (FEdt->lineCount() > cMaxLogLines)
            FEdt->clear();

        // A message written over several lines shows as several lines; data
        // lines stay one line each, whatever bytes they carry.
        const QString text = asMd + asMsg;
        // "\r\n" stands first in the pattern so that it counts as one break: "a\r\nb" gives two
        // parts, not three with an empty one between.
        static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
        QStringList parts = IsDataLine(aLineType) ? QStringList{text} : text.split(breaks);

        // The same message again, with nothing written in between, replaces
        // the earlier one and carries its count: a controller that keeps
        // failing does not bury the log.
        const bool foldable = !IsDataLine(aLineType) && parts.size() == 1;
        // An equal line count shows that nothing was added since the last entry. removeLastLines
        // comes last because it changes the sink and must run only when all else matches; if it
        // refuses, the message is written as a new entry.
        if (foldable && FRepeat.count > 0 && FEdt->lineCount() == FRepeat.linesAfter &&
            FRepeat.type == aLineType && FRepeat.whois == asWhois && FRepeat.text == text &&
            FEdt->removeLastLines(FRepeat.lines)) {
            ++FRepeat.count;
            // The count is added to the shown part only. FRepeat.text keeps the bare message, so a
            // third copy still matches and shows (×3).
            parts.first() += QStringLiteral(" (×%1)").arg(FRepeat.count);
        } else {
            // A count of 0 marks an entry that cannot be folded, which the test FRepeat.count > 0
            // then rejects.
            FRepeat = {aLineType, asWhois, text, foldable ? 1 : 0, -1, 0};
        }
        // Taken after any removal, so the difference below covers just this entry. With 10 lines
        // before and a head plus one message line, linesAfter is 12 and lines is 2; a repeat
        // removes those 2 and starts from 10 again.
        const qint64 start = FEdt->lineCount();

        // htNull switches the head off, whatever else the filter holds.
        if (!FHeadFilter.contains(htNull)) {
            const QString head = BuildHead(aLineType, asWhois, aHat);
            // A head of one character is the bare ">", which is not worth a line of its own.
            if (head.size() > 1) {
                TLogLine line;
                line.text = head;
                line.colour = TLogColour::WindowText;
                line.pointSize = ClampPointSize(FHeadFontSize);
                line.bold = false;
                FEdt->appendLine(line);
            }
        }

        TLogLine line;
        line.colour = LineTypeColour(aLineType);
        line.pointSize = ClampPointSize(FMsgFontSize);
        line.bold = LineTypeBold(aLineType);
        // All parts share the colour, size and weight set above; only the text changes.
        for (const QString &part : parts) {
            line.text = part;
            FEdt->appendLine(line);
        }
        FRepeat.linesAfter = FEdt->lineCount();
        FRepeat.lines = FRepeat.linesAfter - start;
        FEdt->scrollToEnd();
    } catch (...) {
        // A failed write loses the line (or its rest); the caller never sees it.
    }
    // Runs after a failed write too, so the sink is not left in an open update. It has its own try
    // block because the handler above no longer covers it.
    if (begun) {
        try {
            FEdt->endUpdate();
        } catch (...) {
        }
    }
}

void TRichEditCtrl::AddLine(const QString &asMsg, std::initializer_list<TLogArg> args,
                            TeLineType aLineType, const QString &asWhois, THexAscType aHat,
                            const QString &asMd)
{
    // asMd is joined after formatting, so a '%' in it is not taken for a specifier. The empty last
    // argument keeps it from being added twice.
    AddLine(asMd + FormatMsg(asMsg, QList<TLogArg>(args)), aLineType, asWhois, aHat, QString());
}

void TRichEditCtrl::AddTx(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    // Whois() takes FLock and releases it before AddLine locks it again, so the name is read
    // before the entry is written. The other Add methods rely on the same order.
    AddLine(asMd + sStr, ltTx, Whois(), aHat, QString());
}

void TRichEditCtrl::AddRxOk(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    AddLine(asMd + sStr, ltRxOk, Whois(), aHat, QString());
}

void TRichEditCtrl::AddRxErr(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    AddLine(asMd + sStr, ltRxErr, Whois(), aHat, QString());
}

void TRichEditCtrl::AddRxOther(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    AddLine(asMd + sStr, ltRxOther, Whois(), aHat, QString());
}

void TRichEditCtrl::AddHint(const QString &sStr, const TLogWhois &aTmpWhois, const QString &asMd)
{
    const QString &whois = aTmpWhois.text();
    // A name given for this call replaces the stored one for this entry only; an empty one means
    // the stored name.
    AddLine(asMd + sStr, ltHint, whois.isEmpty() ? Whois() : whois, haUnknow, QString());
}

void TRichEditCtrl::AddWarn(const QString &sStr, const TLogWhois &aTmpWhois, const QString &asMd)
{
    const QString &whois = aTmpWhois.text();
    AddLine(asMd + sStr, ltWarn, whois.isEmpty() ? Whois() : whois, haUnknow, QString());
}

void TRichEditCtrl::AddOk(const QString &sStr, const TLogWhois &aTmpWhois, const QString &asMd)
{
    const QString &whois = aTmpWhois.text();
    AddLine(asMd + sStr, ltOk, whois.isEmpty() ? Whois() : whois, haUnknow, QString());
}

void TRichEditCtrl::AddHint(const QString &asMsg, std::initializer_list<TLogArg> args,
                            const QString &aTmpWhois, const QString &asMd)
{
    // The finished text goes to the overload without arguments, which does no formatting, so a '%'
    // from an argument is not read again.
    AddHint(FormatMsg(asMsg, QList<TLogArg>(args)), aTmpWhois, asMd);
}

void TRichEditCtrl::AddWarn(const QString &asMsg, std::initializer_list<TLogArg> args,
                            const QString &aTmpWhois, const QString &asMd)
{
    AddWarn(FormatMsg(asMsg, QList<TLogArg>(args)), aTmpWhois, asMd);
}

void TRichEditCtrl::AddOk(const QString &asMsg, std::initializer_list<TLogArg> args,
                          const QString &aTmpWhois, const QString &asMd)
{
    AddOk(FormatMsg(asMsg, QList<TLogArg>(args)), aTmpWhois, asMd);
}

bool TRichEditCtrl::Save2File(const QString &asFileName, bool abPlainText) const
{
    Q_UNUSED(abPlainText);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save keeps the earlier file.
    QSaveFile f(asFileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Locked while the lines are written, so entries from other threads wait and the file holds no
    // half-written entry.
    QMutexLocker locker(&FLock);
    // Without a sink nothing is written, and the commit below leaves an empty file.
    if (FEdt && !FEdt->writeLines(f)) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

TsetLineType TRichEditCtrl::LineFilter() const
{
    QMutexLocker locker(&FLock);
    return FLineFilter;
}

void TRichEditCtrl::setLineFilter(TsetLineType v)
{
    QMutexLocker locker(&FLock);
    FLineFilter = v;
}

TsetHeadType TRichEditCtrl::HeadFilter() const
{
    QMutexLocker locker(&FLock);
    return FHeadFilter;
}

void TRichEditCtrl::setHeadFilter(TsetHeadType v)
{
    QMutexLocker locker(&FLock);
    // Takes effect with the next entry; heads already in the sink stay as written.
    FHeadFilter = v;
}

int TRichEditCtrl::HeadFontSize() const
{
    QMutexLocker locker(&FLock);
    return FHeadFontSize;
}

void TRichEditCtrl::setHeadFontSize(int v)
{
    QMutexLocker locker(&FLock);
    // Stored as given and limited only when a line is written: a value of 300 reads back as 300
    // but is shown at 255.
    FHeadFontSize = v;
}

int TRichEditCtrl::MsgFontSize() const
{
    QMutexLocker locker(&FLock);
    return FMsgFontSize;
}

void TRichEditCtrl::setMsgFontSize(int v)
{
    QMutexLocker locker(&FLock);
    FMsgFontSize = v;
}

QString TRichEditCtrl::Whois() const
{
    QMutexLocker locker(&FLock);
    return FWhois;
}

void TRichEditCtrl::setWhois(const QString &v)
{
    QMutexLocker locker(&FLock);
    // Entries already written keep the old name. As the name is part of the repeat test, the same
    // message under a new name starts a new entry.
    FWhois = v;
}

THexAscType TRichEditCtrl::DataHexAscType() const
{
    QMutexLocker locker(&FLock);
    return FDataHexAscType;
}

void TRichEditCtrl::setDataHexAscType(THexAscType v)
{
    QMutexLocker locker(&FLock);
    FDataHexAscType = v;
}

void TRichEditCtrl::setClock(TClock clock)
{
    QMutexLocker locker(&FLock);
    // AddLine calls the clock with FLock held. An empty clock is allowed, since BuildHead then
    // uses the system time.
    FClock = std::move(clock);
}
