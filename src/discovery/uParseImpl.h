#pragma once

#include "uParse.h"

#include <QStringList>

// Both parsers in one stateless object; all state is in the devices and
// their orders.
class TMultiOrderParse : public IParseSearch, public IParseOrder
{
public:
    explicit TMultiOrderParse(const QString &AsSearchWord = QString())
        : FsSearchWord(AsSearchWord)
    {
    }

    TDevice *AddNewDev(TDevices &ADevs, const QString &AsText,
                       const TUdpBinding &ABinding) override;
    QList<TOrder *> GetArrOrder(TDevice &ADev, const QString &AsText) override;
    TOrderStatus GetQueryOrder(TOrder &AOrder, TOdrParams &AParams,
                               const QString &AsText) override;
    TOrderStatus GetSaveOrder(TOrder &AOrder, const QString &AsText) override;

    QString sSearchWord() const { return FsSearchWord; }

private:
    QString FsSearchWord;
};

// Comma text as a search reply is split: commas separate; blanks and control
// characters (1..32) also end a field and are skipped around separators; a
// field opening with a double quote runs to its closing quote (two quotes
// inside stand for one); a comma at the very end, line end not counted, adds an
// empty field; a NUL ends the text.
QStringList SplitCommaText(const QString &AText);
