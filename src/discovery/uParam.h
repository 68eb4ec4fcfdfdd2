#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One parameter of a query or save order. The descriptor fields are carried
// for the window that shows them; nothing here interprets them.
class TOdrParam
{
public:
    QString sParamOwnCmd;
    QString sParamType;
    QString sParamName;
    QString sParamCaption;
    QString sParamCaptionEn;
    QString sParamHint;
    QString sParamOptional;

    // Index -1 the default, 0 the value last queried, 1 the value to write.
    // Reading another index gives the default; writing one does nothing.
    QString GetParam(int AIndex) const;
    void SetParam(int AIndex, const QString &AValue);

    QString sParamDef() const { return FsParamDef; }
    QString sParamQueried() const { return FsParamQueried; }
    QString sParamChanged() const { return FsParamChanged; }
    void setParamDef(const QString &v) { FsParamDef = v; }
    void setParamQueried(const QString &v) { FsParamQueried = v; }
    void setParamChanged(const QString &v) { FsParamChanged = v; }

    bool bIsChanged() const { return FsParamQueried != FsParamChanged; }

private:
    QString FsParamDef;
    QString FsParamQueried;
    QString FsParamChanged;
};

// The parameters of one order, with the values of one kind (-1 default,
// 0 queried, 1 changed) read and written for all of them as comma text.
class TOdrParams
{
public:
    TOdrParam *Add();
    int Count() const { return int(FItems.size()); }
    TOdrParam *Items(int i) const;
    void Clear() { FItems.clear(); }

    // Values joined in item order; a value holding a blank, a control
    // character, a comma or a double quote is quoted (inner quotes doubled);
    // a single empty value reads as "".
    QString GetParamsText(int AIndex) const;
    // Split at commas (blanks and control characters also separate, quotes
    // mean nothing); the i-th value to the i-th parameter, empty beyond the
    // last value, surplus values dropped.
    void SetParamsText(int AIndex, const QString &AText);

    QString sParamsDef() const { return GetParamsText(-1); }
    QString sParamsQueried() const { return GetParamsText(0); }
    QString sParamsChanged() const { return GetParamsText(1); }
    void setParamsDef(const QString &v) { SetParamsText(-1, v); }
    void setParamsQueried(const QString &v) { SetParamsText(0, v); }
    void setParamsChanged(const QString &v) { SetParamsText(1, v); }

    bool bIsParamsChanged() const;

private:
    std::vector<std::unique_ptr<TOdrParam>> FItems;
};

// Comma text as the values above are written: quoting only where needed.
QString JoinCommaText(const QStringList &values);
