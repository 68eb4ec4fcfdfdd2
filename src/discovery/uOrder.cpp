/*
 * Builds the AT command lines for a device, keeps the orders in a list that owns them, and checks
 * the replies. The Add methods that take a word refuse one with a line break before creating the
 * order, so a refused call leaves the list unchanged. RcvParse pairs a reply with its order
 * through the line received just before it, and that order's own DecodeRcv then tests the text.
 * These tests want the reply with its line ends, whereas TTrx judges replies through IParseOrder,
 * on text stripped of them.
 */
#include "uOrder.h"

#include "uPublic.h"

bool TOrder::DecodeRcv(const QString &)
{
    return FiSendedNum > 0;
}

bool HasLineBreak(const QString &AText)
{
    return AText.contains(QLatin1Char('\r')) || AText.contains(QLatin1Char('\n'));
}

void TSearchOrder::setSearchWord(const QString &v)
{
    FsSearchWord = v;
    setToSendText(EncodeToSend(v));
}

QString TQueryOrder::EncodeToSend(const QString &AsCmdWord)
{
    if (HasLineBreak(AsCmdWord))
        return QString();
    return QStringLiteral("AT+") + AsCmdWord + QStringLiteral("\r\n");
}

bool TQueryOrder::setCmdWord(const QString &v)
{
    if (HasLineBreak(v))
        return false;
    FsCmdWord = v;
    setToSendText(EncodeToSend(v));
    return true;
}

// Accepts "\r\n+OK=5,7\r\n" and hands "5,7" to the parameters as their queried values. A refused
// reply leaves the earlier values in place.
bool TQueryOrder::DecodeRcv(const QString &AsText)
{
    if (!TOrder::DecodeRcv(AsText))
        return false;
    if (!AsText.startsWith(QStringLiteral("\r\n+OK=")) || !AsText.endsWith(QStringLiteral("\r\n")))
        return false;
    FParams.setParamsQueried(DeleteSubStrs(
        AsText, {QStringLiteral("\r\n+OK="), QStringLiteral("\r"), QStringLiteral("\n")}));
    return true;
}

QString TSaveOrder::EncodeToSend(const QString &AsCmdWord, const QString &AsParams)
{
    if (HasLineBreak(AsCmdWord) || HasLineBreak(AsParams))
        return QString();
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('=') + AsParams +
           QStringLiteral("\r\n");
}

bool TSaveOrder::SetCmdParams(const QString &AsCmdWord, const QString &AsParams)
{
    if (HasLineBreak(AsCmdWord) || HasLineBreak(AsParams))
        return false;
    FsCmdWord = AsCmdWord;
    setToSendText(EncodeToSend(AsCmdWord, AsParams));
    // With no parameters in the list yet this stores nothing; the send text carries AsParams
    // either way.
    FParams.setParamsChanged(AsParams);
    return true;
}

bool TSaveOrder::DecodeRcv(const QString &AsText)
{
    // The whole text is compared, so "\r\n+OK=1\r\n" is refused here.
    return TOrder::DecodeRcv(AsText) && AsText == QStringLiteral("\r\n+OK\r\n");
}

bool TManagerOrder::setCmdWord(const QString &v)
{
    if (HasLineBreak(v))
        return false;
    FsCmdWord = v;
    setToSendText(EncodeToSend(v));
    return true;
}

bool TManagerOrder::DecodeRcv(const QString &AsText)
{
    return TOrder::DecodeRcv(AsText) && AsText == QStringLiteral("\r\n+OK\r\n");
}

namespace {

// The base kind, for AddEx(ocOrder).
class TPlainOrder : public TOrder
{
public:
    // TOrder's constructor is protected, so even the base kind needs a derived class to be
    // created.
    TPlainOrder() : TOrder(ocOrder) {}
};

} // namespace

TOrders::~TOrders()
{
    Clear();
}

TOrder *TOrders::AddEx(TOrderClass AOrderClass)
{
    std::unique_ptr<TOrder> o;
    switch (AOrderClass) {
    case ocSearch:
        o = std::make_unique<TSearchOrder>();
        break;
    case ocQuery:
        o = std::make_unique<TQueryOrder>();
        break;
    case ocSave:
        o = std::make_unique<TSaveOrder>();
        break;
    case ocManager:
        o = std::make_unique<TManagerOrder>();
        break;
    default:
        o = std::make_unique<TPlainOrder>();
        break;
    }
    FItems.push_back(std::move(o));
    // The list keeps ownership. Growing the vector moves the unique_ptrs, not the orders, so the
    // pointer holds until Clear or the destructor.
    return FItems.back().get();
}

TQueryOrder *TOrders::AddQuery(const QString &AsCmdWord)
{
    if (HasLineBreak(AsCmdWord))
        return nullptr;
    // The cast relies on AddEx building a TQueryOrder for ocQuery.
    auto *o = static_cast<TQueryOrder *>(AddEx(ocQuery));
    o->setCmdWord(AsCmdWord);
    return o;
}

TSaveOrder *TOrders::AddSave(const QString &AsCmdWord, const QString &AsParams)
{
    if (HasLineBreak(AsCmdWord) || HasLineBreak(AsParams))
        return nullptr;
    auto *o = static_cast<TSaveOrder *>(AddEx(ocSave));
    o->SetCmdParams(AsCmdWord, AsParams);
    return o;
}

TManagerOrder *TOrders::AddManager(const QString &AsCmdWord)
{
    if (HasLineBreak(AsCmdWord))
        return nullptr;
    auto *o = static_cast<TManagerOrder *>(AddEx(ocManager));
    o->setCmdWord(AsCmdWord);
    return o;
}

TQueryOrder *TOrders::FindQueryCmd(const QString &AsCmdWord) const
{
    for (const auto &o : FItems) {
        if (o->OrderClass() == ocQuery) {
            auto *q = static_cast<TQueryOrder *>(o.get());
            if (q->sCmdWord() == AsCmdWord)
                return q;
        }
    }
    return nullptr;
}

TOrder *TOrders::Items(int i) const
{
    return i >= 0 && i < Count() ? FItems[size_t(i)].get() : nullptr;
}

// Compares addresses without dereferencing AOrder, so it can be asked about an order that may
// already be freed.
bool TOrders::Contains(const TOrder *AOrder) const
{
    for (const auto &o : FItems) {
        if (o.get() == AOrder)
            return true;
    }
    return false;
}

void TOrders::Clear()
{
    // All callbacks run before the first order is freed, so a handler can still read each one. It
    // must not add or clear orders here, as the loop is walking FItems.
    if (OnRemove) {
        for (const auto &o : FItems)
            OnRemove(o.get());
    }
    FItems.clear();
}

// If "AT+X\r\n" came in last and an order has exactly that send text, AsRcvText becomes that
// order's reply. The first such order wins; null means none matched.
TOrder *TOrders::RcvParse(const QString &AsRcvText)
{
    TOrder *found = nullptr;
    for (const auto &o : FItems) {
        if (o->sToSendText() == FsPriorRcv) {
            found = o.get();
            break;
        }
    }
    if (found) {
        found->setNewRcv(AsRcvText);
        DoDecodeRcv(found, AsRcvText);
    }
    // Stored even without a match, since this line may be the echo that the next one answers.
    FsPriorRcv = AsRcvText;
    return found;
}

bool TOrders::DoDecodeRcv(TOrder *AItem, const QString &AsRcvText)
{
    if (AItem)
        AItem->DecodeRcv(AsRcvText); // virtual: the item's own kind
    return false;
}
