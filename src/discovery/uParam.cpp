/*
 * Holds the default, queried and changed values of an order's parameters and converts one kind at
 * a time between the items and a single comma text. The position in the text is the only link
 * between a value and its parameter, so the order of Add calls must follow the order of values in
 * the command.
 */
#include "uParam.h"

#include "uPublic.h"

QString TOdrParam::GetParam(int AIndex) const
{
    switch (AIndex) {
    case 0:
        return FsParamQueried;
    case 1:
        return FsParamChanged;
    default:
        return FsParamDef;
    }
}

void TOdrParam::SetParam(int AIndex, const QString &AValue)
{
    switch (AIndex) {
    case -1:
        FsParamDef = AValue;
        break;
    case 0:
        FsParamQueried = AValue;
        break;
    case 1:
        FsParamChanged = AValue;
        break;
    default:
        break;
    }
}

TOdrParam *TOdrParams::Add()
{
    FItems.push_back(std::make_unique<TOdrParam>());
    return FItems.back().get();
}

TOdrParam *TOdrParams::Items(int i) const
{
    return i >= 0 && i < Count() ? FItems[size_t(i)].get() : nullptr;
}

// The values a, b c and d"e give a,"b c","d""e". A single empty value is written as a quoted pair
// to tell it from an empty list, which gives empty text.
QString JoinCommaText(const QStringList &values)
{
    if (values.size() == 1 && values.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (const QString &v : values) {
        bool quote = false;
        for (QChar c : v) {
            if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"')) {
                quote = true;
                break;
            }
        }
        if (quote) {
            QString q = v;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << v;
        }
    }
    return out.join(QLatin1Char(','));
}

QString TOdrParams::GetParamsText(int AIndex) const
{
    QStringList values;
    for (const auto &p : FItems)
        values << p->GetParam(AIndex);
    return JoinCommaText(values);
}

// With three parameters, "5,7" stores 5, 7 and an empty string, so a short text also wipes old
// values at the end.
void TOdrParams::SetParamsText(int AIndex, const QString &AText)
{
    if (FItems.empty())
        return;
    const QStringList values = SplitStr(AText, QLatin1Char(','));
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->SetParam(AIndex, int(i) < values.size() ? values.at(int(i)) : QString());
}

// False for an empty list, and true as soon as one parameter's queried and changed values differ.
bool TOdrParams::bIsParamsChanged() const
{
    for (const auto &p : FItems) {
        if (p->bIsChanged())
            return true;
    }
    return false;
}
