/*
 * Turns the texts of a grid row into the register bytes of a write, with one set of rules per data
 * type. EncodeRowData does the work for a row in which one editor has just changed;
 * EncodeRowValues wraps a plain list of values as such a row and passes it on. Bytes are stored in
 * place in the caller's buffer, which must already have the size the row type needs. The result
 * code says whether the buffer may be used, and RowEncodeReason turns that code into text.
 */
#include "uRowEncoder.h"

#include "uAddedResStrings.h"
#include "uDataBind.h"
#include "uParamGrid.h"

#include <QRegularExpression>

TRowEncode EncodeRowData(const TDataBind &t, const TGridRow &row, int editor, const QString &value,
                         QByteArray &data)
{
    // Other editors as the row holds them; one never filled reads as empty
    // text, which no number conversion accepts.
    auto editorText = [&](int k) -> QString {
        // The row may still hold the old text of the editor being changed, so the new value takes
        // precedence.
        if (k == editor)
            return value;
        return k < row.values.size() && !row.isNull ? row.values.at(k) : QString();
    };
    auto toNumber = [](const QString &s, int &out) {
        bool ok = false;
        out = s.toInt(&ok);
        return ok;
    };
    int num = 0;
    switch (t.DataType) {
    case Tstring: {
        // Null is not refused here, unlike in the types below: it encodes as no bytes, and the
        // zero-filled buffer goes out as an empty text.
        const QByteArray utf8 = value.toUtf8();
        // The length is counted in bytes, not characters. Three 3-byte characters for an 8-byte
        // buffer start with m = 8; bytes 8 and 7 are continuation bytes, so m drops to 6 and two
        // whole characters are stored. The bytes behind them keep the caller's zeros.
        int m = qMin(int(data.size()), int(utf8.size()));
        // Never split a character: back off continuation bytes.
        while (m > 0 && m < utf8.size() && (quint8(utf8.at(m)) & 0xC0) == 0x80)
            --m;
        for (int i = 0; i < m; ++i)
            data[i] = utf8.at(i);
        return erOk;
    }
    case Tdata:
    case TTCPPort:
        // Null means there is no value and stays silent; an empty but non-null text goes on to the
        // conversion and is reported as erBadInput.
        if (value.isNull())
            return erSilent;
        // A negative number has no register value: refused like text.
        if (!toNumber(value, num) || num < 0)
            return erBadInput;
        if (num > 65535)
            return erSilent;
        // High byte first: 1000 is stored as 03 E8.
        data[0] = char(num / 256);
        data[1] = char(num % 256);
        return erOk;
    case Tchoice:
        if (value.isNull())
            return erSilent;
        // The value has to be the choice's number as text; a caption that is no number is refused.
        if (!toNumber(value, num))
            return erBadInput;
        data[0] = char(num / 256);
        data[1] = char(num % 256);
        return erOk;
    case Tip: {
        if (value.isNull())
            return erSilent;
        // A point, or blanks, between parts; an empty part ("192..168.1.1")
        // is not a number and is never skipped.
        static const QRegularExpression separator(QStringLiteral(" *\\. *| +"));
        const QStringList parts = value.trimmed().split(separator);
        if (parts.size() < 4)
            return erBadFormat;
        // Parts are stored as they are read, so after erBadInput the buffer may be half filled and
        // must not be sent. Parts beyond the fourth must still be numbers but are not stored.
        for (int i = 0; i < parts.size(); ++i) {
            if (!toNumber(parts.at(i), num))
                return erBadInput;
            if (i < 4)
                data[i] = char(num & 0xFF);
        }
        return erOk;
    }
    case TRFC2217: {
        if (value.isNull())
            return erSilent;
        if (!toNumber(editorText(0), num) || num < 0)
            return erBadInput;
        // The baud rate takes three bytes, high byte first: 115200 becomes 01 C2 00.
        data[0] = char((num / 65536) & 0xFF);
        data[1] = char((num / 256) % 256);
        data[2] = char(num % 256);
        // Parity, data bits and stop bits share the fourth byte: EVEN, 8 and 2 give 0x18 | 0x03 |
        // 0x04 = 0x1F. A text not recognised here leaves its bits clear instead of refusing the
        // row.
        quint8 l = 0;
        const QString parity = editorText(1);
        if (parity == QLatin1String("ODD"))
            l |= 0x08;
        else if (parity == QLatin1String("EVEN"))
            l |= 0x18;
        else if (parity == QLatin1String("MARK"))
            l |= 0x28;
        else if (parity == QLatin1String("SPACE"))
            l |= 0x38;
        int bits = 0;
        if (toNumber(editorText(2), bits)) {
            if (bits == 7)
                l |= 0x02;
            else if (bits == 8)
                l |= 0x03;
        }
        int stop = 0;
        if (toNumber(editorText(3), stop) && stop == 2)
            l |= 0x04;
        data[3] = char(l);
        return erOk;
    }
    case TCalibration: {
        if (value.isNull())
            return erSilent;
        int slope = 0;
        int offset = 0;
        // Both numbers go out in one write, so the unchanged one must be valid too.
        if (!toNumber(editorText(0), slope) || !toNumber(editorText(1), offset) || slope < 0 ||
            offset < 0)
            return erBadInput;
        // Only the changed value decides; the other is written as it stands.
        if ((editor == 0 ? slope : offset) > 65535)
            return erSilent;
        data[0] = char((slope / 256) & 0xFF);
        data[1] = char(slope % 256);
        data[2] = char((offset / 256) & 0xFF);
        data[3] = char(offset % 256);
        return erOk;
    }
    default:
        return erOtherType;
    }
}

TRowEncode EncodeRowValues(const TDataBind &t, const QStringList &values, QByteArray &data)
{
    // Without this check, last() below would be called on an empty list.
    if (values.isEmpty())
        return erSilent;
    TGridRow row;
    row.values = values;
    // A row marked null would make every editor except the last read as empty text.
    row.isNull = false;
    return EncodeRowData(t, row, int(values.size()) - 1, values.last(), data);
}

QString RowEncodeReason(TRowEncode result)
{
    switch (result) {
    case erOk:
        return QString();
    case erSilent:
        return GetResStr(resRowEmptyOrLarge);
    case erBadInput:
        return GetResStr(resRowNotNumber);
    case erBadFormat:
        return GetResStr(resRowNotIp);
    case erOtherType:
        return GetResStr(resRowNotWritable);
    }
    // Reached only by a value outside the enum. With no default case above, compilers can warn
    // when a new code is not handled.
    return QString();
}
