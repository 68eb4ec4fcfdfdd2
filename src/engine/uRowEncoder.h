#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TDataBind;
struct TGridRow;

// How a grid row's values turned out when encoded for a write.
enum TRowEncode {
    erOk,        // data filled: queue it
    erSilent,    // nothing to write, nothing to say (null value, above 65535)
    erBadInput,  // a value is no number: "输入的字符不合理！"
    erBadFormat, // an IP address of fewer than four parts: "数据格式错误，请重新输入！"
    erOtherType  // not a writable row type
};

// The data bytes (2 x Len, zero-filled by the caller) of a write of row t
// after its editor `editor` changed to `value`; the other editors as the row
// holds them. The one set of rules the grid's edits and profiles share.
TRowEncode EncodeRowData(const TDataBind &t, const TGridRow &row, int editor, const QString &value,
                         QByteArray &data);

// The whole row as given, as if its last editor had just been changed.
TRowEncode EncodeRowValues(const TDataBind &t, const QStringList &values, QByteArray &data);

// A short English reason for a refusal ("not a number", ...); empty for erOk.
QString RowEncodeReason(TRowEncode result);
