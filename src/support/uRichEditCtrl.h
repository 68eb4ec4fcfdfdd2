#pragma once

#include "uLogSink.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <type_traits>

struct TAppValues;

// How the data of a line is rendered; shown as a marker in the head line.
enum THexAscType : quint8 { haHex, haAsc, haUnknow };

enum TeLineType : quint8 { ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom };

enum TeHeadType : quint8 { htNull, htLineType, htHexAscType, htWhois, htDate, htTime };

// A set of up to eight enumeration members kept in one byte, bit n for the
// member with ordinal n (the byte is what the settings file stores).
template <typename E> class TByteSet
{
public:
    constexpr TByteSet() = default;
    constexpr TByteSet(std::initializer_list<E> members)
    {
        for (E m : members)
            FBits |= bit(m);
    }

    static constexpr TByteSet fromByte(quint8 b)
    {
        TByteSet s;
        s.FBits = b;
        return s;
    }
    constexpr quint8 toByte() const { return FBits; }

    constexpr bool contains(E m) const { return (FBits & bit(m)) != 0; }
    constexpr bool isEmpty() const { return FBits == 0; }
    TByteSet &insert(E m)
    {
        FBits |= bit(m);
        return *this;
    }
    TByteSet &remove(E m)
    {
        FBits &= quint8(~bit(m));
        return *this;
    }

    friend constexpr bool operator==(TByteSet a, TByteSet b) { return a.FBits == b.FBits; }
    friend constexpr bool operator!=(TByteSet a, TByteSet b) { return a.FBits != b.FBits; }
    friend constexpr TByteSet operator+(TByteSet a, TByteSet b)
    {
        return fromByte(a.FBits | b.FBits);
    }
    friend constexpr TByteSet operator-(TByteSet a, TByteSet b)
    {
        return fromByte(quint8(a.FBits & ~b.FBits));
    }

private:
    static constexpr quint8 bit(E m) { return quint8(1u << unsigned(m)); }
    quint8 FBits = 0;
};

using TsetLineType = TByteSet<TeLineType>;
using TsetHeadType = TByteSet<TeHeadType>;

// One argument of a formatted log message: a text or an integer. Arguments are
// inserted literally; only the program's own message text holds specifiers.
class TLogArg
{
public:
    TLogArg(const QString &s) : FText(s) {}
    TLogArg(const char *s) : FText(QString::fromUtf8(s)) {}
    TLogArg(QChar c) : FText(c) {}
    template <typename T,
              typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    TLogArg(T v) : FIsInt(true)
    {
        if constexpr (std::is_signed_v<T>)
            FText = QString::number(qint64(v));
        else
            FText = QString::number(quint64(v));
    }

    bool isInt() const { return FIsInt; }
    const QString &text() const { return FText; }

private:
    QString FText;
    bool FIsInt = false;
};

// The origin named by one line instead of the writer's Whois. A type of its
// own, not QString: AddHint(fmt, {text}) must take {text} as the argument
// list on every compiler, and a QString parameter would win the overload
// ({text} converts to it without a user-defined conversion).
class TLogWhois
{
public:
    TLogWhois() = default;
    TLogWhois(const QString &s) : FText(s) {}
    TLogWhois(const char *s) : FText(QString::fromUtf8(s)) {}
    const QString &text() const { return FText; }

private:
    QString FText;
};

// The log writer: builds a head line (type, origin, date, time, data marker)
// and a message line for each call and hands both to a TLogSink.
class TRichEditCtrl
{
public:
    using TClock = std::function<QDateTime()>;

    // More lines than this in the view and it is cleared before the next line.
    static constexpr qint64 cMaxLogLines = 16777215;

    // AOwner is the view written into (not owned; may be null: nothing is
    // written). AValues supplies ShowStream, read on every line.
    TRichEditCtrl(TLogSink *AOwner, const TAppValues &AValues, const QString &aWhois = QString());
    ~TRichEditCtrl();
    TRichEditCtrl(const TRichEditCtrl &) = delete;
    TRichEditCtrl &operator=(const TRichEditCtrl &) = delete;

    void AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois,
                 THexAscType aHat, const QString &asMd = QString());
    void AddLine(const QString &asMsg, std::initializer_list<TLogArg> args, TeLineType aLineType,
                 const QString &asWhois, THexAscType aHat, const QString &asMd = QString());

    void AddTx(const QString &sStr, THexAscType aHat = haHex, const QString &asMd = QString());
    void AddRxOk(const QString &sStr, THexAscType aHat = haHex, const QString &asMd = QString());
    void AddRxErr(const QString &sStr, THexAscType aHat = haHex, const QString &asMd = QString());
    void AddRxOther(const QString &sStr, THexAscType aHat = haHex, const QString &asMd = QString());

    // aTmpWhois replaces Whois for this line when it is not empty.
    void AddHint(const QString &sStr, const TLogWhois &aTmpWhois = {},
                 const QString &asMd = QString());
    void AddWarn(const QString &sStr, const TLogWhois &aTmpWhois = {},
                 const QString &asMd = QString());
    void AddOk(const QString &sStr, const TLogWhois &aTmpWhois = {},
               const QString &asMd = QString());
    void AddHint(const QString &asMsg, std::initializer_list<TLogArg> args,
                 const QString &aTmpWhois = QString(), const QString &asMd = QString());
    void AddWarn(const QString &asMsg, std::initializer_list<TLogArg> args,
                 const QString &aTmpWhois = QString(), const QString &asMd = QString());
    void AddOk(const QString &asMsg, std::initializer_list<TLogArg> args,
               const QString &aTmpWhois = QString(), const QString &asMd = QString());

    // Writes the view's lines as UTF-8 text, one per line, replacing the file.
    // abPlainText is accepted for compatibility and not consulted. Returns
    // false when the file cannot be written.
    bool Save2File(const QString &asFileName, bool abPlainText = true) const;

    // Fills %s and %d in fmt with args in order ("%%" gives "%"). Arguments
    // are inserted as they are; a specifier without an argument stays as
    // written, surplus arguments are ignored, and %d given a text inserts it.
    static QString FormatMsg(const QString &fmt, const QList<TLogArg> &args);

    static QString LineTypeName(TeLineType t);
    static TLogColour LineTypeColour(TeLineType t);
    static bool LineTypeBold(TeLineType t);
    static QString HexAscMarker(THexAscType t);

    TsetLineType LineFilter() const;
    void setLineFilter(TsetLineType v);
    TsetHeadType HeadFilter() const;
    void setHeadFilter(TsetHeadType v);
    int HeadFontSize() const;
    void setHeadFontSize(int v);
    int MsgFontSize() const;
    void setMsgFontSize(int v);
    QString Whois() const;
    void setWhois(const QString &v);
    THexAscType DataHexAscType() const;
    void setDataHexAscType(THexAscType v);

    // The source of head dates and times; local current time unless replaced.
    void setClock(TClock clock);

private:
    TLogSink *FEdt;
    const TAppValues &FValues;
    mutable QMutex FLock;
    bool FbIsScrollCaret = true; // kept for its property; lines always follow the end
    TsetHeadType FHeadFilter{htLineType, htWhois, htTime};
    int FHeadFontSize = 8;
    TsetLineType FLineFilter; // not consulted when lines are added
    int FMsgFontSize = 24;
    QString FWhois;
    THexAscType FDataHexAscType = haHex;
    TClock FClock;
    // The last message written, while it may still be folded with its repeat.
    struct TRepeat
    {
        TeLineType type = ltHint;
        QString whois;
        QString text;
        int count = 0;          // 0: nothing to fold with
        qint64 linesAfter = -1; // the sink's line count just after it
        qint64 lines = 0;       // head and message lines it took
    } FRepeat;

    QString BuildHead(TeLineType aLineType, const QString &asWhois, THexAscType aHat) const;
};
