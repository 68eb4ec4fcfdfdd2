/*
 * Turns the text of replies into devices and order results. A search reply is split into fields
 * and becomes a device; an AT reply is first tied by GetArrOrder to the order at the head of the
 * device's queue, then judged by GetQueryOrder or GetSaveOrder. GetArrOrder leaves the cleaned
 * reply in the order's sNewRcv, which TTrx passes on to the judging call.
 */
#include "uParseImpl.h"

#include "uDevice.h"
#include "uPublic.h"

namespace {

bool IsBlank(QChar c)
{
    // NUL is left out because SplitCommaText treats it as the end of the text, not as a separator.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList SplitCommaText(const QString &AText)
{
    QStringList fields;
    const qsizetype nul = AText.indexOf(QChar(0));
    qsizetype n = nul < 0 ? AText.size() : nul;
    // The line end is no part of the record: "a,b,\r\n" ends in a comma.
    while (n > 0 && (AText.at(n - 1) == QLatin1Char('\r') || AText.at(n - 1) == QLatin1Char('\n')))
        --n;
    qsizetype p = 0;
    while (p < n && IsBlank(AText.at(p)))
        ++p;
    // Each pass adds one field and moves past it or the comma after it, so the loop ends. "a,,b"
    // gives a, an empty field and b; "a b" gives two fields.
    while (p < n) {
        QString field;
        if (AText.at(p) == QLatin1Char('"')) {
            ++p;
            // A quote that is never closed takes the rest of the text, commas included.
            while (p < n) {
                if (AText.at(p) == QLatin1Char('"')) {
                    if (p + 1 < n && AText.at(p + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p; // the closing quote
                    break;
                }
                field += AText.at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && !IsBlank(AText.at(p)) && AText.at(p) != QLatin1Char(','))
                ++p;
            field = AText.mid(start, p - start);
        }
        fields << field;
        while (p < n && IsBlank(AText.at(p)))
            ++p;
        if (p < n && AText.at(p) == QLatin1Char(',')) {
            // Only a comma in the last position adds the empty field: "a,b," gives three fields,
            // but "a,b, " with a blank after it gives two.
            if (p + 1 == n)
                fields << QString();
            do {
                ++p;
            } while (p < n && IsBlank(AText.at(p)));
        }
    }
    return fields;
}

TDevice *TMultiOrderParse::AddNewDev(TDevices &ADevs, const QString &AsText,
                                     const TUdpBinding &ABinding)
{
    const QStringList f = SplitCommaText(AsText);
    // Any other number of fields is not taken as a device, and the list stays untouched.
    if (f.size() != 4)
        return nullptr;
    return ADevs.AddEx(f.at(0), f.at(1), f.at(2), f.at(3), ABinding);
}

QList<TOrder *> TMultiOrderParse::GetArrOrder(TDevice &ADev, const QString &AsText)
{
    QList<TOrder *> result;
    if (ADev.Queue().empty())
        return result;
    TOrder *head = ADev.Queue().front();
    // Only an order already sent and still waiting can be answered, so late or unasked text
    // matches nothing.
    if (head->OrderStatus() != osWaitResult)
        return result;
    const QStringList lineEnds{QStringLiteral("\r"), QStringLiteral("\n")};
    const QString s = DeleteSubStrs(head->sToSendText(), lineEnds);
    const QString r = DeleteSubStrs(AsText, lineEnds);
    if (r == s)
        return result; // only the echo of the command
    // The echo may come in the same text as the answer: for "AT+X\r\n", the reply
    // "AT+X\r\n+OK=1\r\n" is kept as "+OK=1", the form the two judging methods expect.
    head->setNewRcv(s.isEmpty() ? r : DeleteSubStr(r, s));
    result << head;
    return result;
}

TOrderStatus TMultiOrderParse::GetQueryOrder(TOrder &AOrder, TOdrParams &AParams,
                                             const QString &AsText)
{
    // Any text without the marker counts as failure and leaves the queried values unchanged.
    TOrderStatus status = osFailure;
    if (AsText.startsWith(QStringLiteral("+OK=")) || AsText.startsWith(QStringLiteral("+ok="))) {
        AParams.setParamsQueried(DeleteSubStrs(AsText, {QStringLiteral("+OK="), QStringLiteral("+ok="),
                                                       QStringLiteral("\r"), QStringLiteral("\n")}));
        status = osSuccess;
    }
    AOrder.setOrderStatus(status);
    return status;
}

TOrderStatus TMultiOrderParse::GetSaveOrder(TOrder &AOrder, const QString &AsText)
{
    const TOrderStatus status =
        AsText.startsWith(QStringLiteral("+OK"), Qt::CaseInsensitive) ? osSuccess : osFailure;
    AOrder.setOrderStatus(status);
    return status;
}
