#pragma once

#include "uDataBind.h" // TOrderStatus, shared with the engine's requests
#include "uParam.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The kind of an order; all dispatch on the kind goes through this value.
enum TOrderClass { ocOrder, ocSearch, ocQuery, ocSave, ocManager };

class TOrders;

// One text command for a networked controller with its send state and reply.
class TOrder
{
public:
    virtual ~TOrder() = default;
    TOrder(const TOrder &) = delete;
    TOrder &operator=(const TOrder &) = delete;

    TOrderClass OrderClass() const { return FOrderClass; }
    QString sToSendText() const { return FsToSendText; }
    void setToSendText(const QString &v) { FsToSendText = v; }
    QString sNewRcv() const { return FsNewRcv; }
    void setNewRcv(const QString &v) { FsNewRcv = v; }
    int iSendedNum() const { return FiSendedNum; }
    TOrderStatus OrderStatus() const { return FOrderStatus; }
    void setOrderStatus(TOrderStatus v) { FOrderStatus = v; }

    void IncSendNum() { ++FiSendedNum; }
    void ResetSendNum() { FiSendedNum = 0; }

    // Whether a reply line is accepted; the base form only once it was sent.
    virtual bool DecodeRcv(const QString &AsText);

protected:
    explicit TOrder(TOrderClass AClass) : FOrderClass(AClass) {}

private:
    QString FsToSendText;
    int FiSendedNum = 0;
    QString FsNewRcv;
    TOrderClass FOrderClass;
    TOrderStatus FOrderStatus = osUnExecuted;
};

// True when a command word or parameter text could end the line early and
// start a second command on the controller.
bool HasLineBreak(const QString &AText);

class TSearchOrder : public TOrder
{
public:
    TSearchOrder() : TOrder(ocSearch) {}
    QString sSearchWord() const { return FsSearchWord; }
    void setSearchWord(const QString &v);
    // The search word, unchanged, with no line end.
    static QString EncodeToSend(const QString &AsSearchWord) { return AsSearchWord; }

private:
    QString FsSearchWord;
};

class TQueryOrder : public TOrder
{
public:
    TQueryOrder() : TOrder(ocQuery) {}
    QString sCmdWord() const { return FsCmdWord; }
    // False (and nothing changed) when the word holds CR or LF.
    bool setCmdWord(const QString &v);
    TOdrParams &Params() { return FParams; }
    const TOdrParams &Params() const { return FParams; }
    QString sCatg;
    bool bExpand = false;

    // "AT+word\r\n"; empty when the word holds CR or LF.
    static QString EncodeToSend(const QString &AsCmdWord);
    bool DecodeRcv(const QString &AsText) override;

private:
    QString FsCmdWord;
    TOdrParams FParams;
};

class TSaveOrder : public TOrder
{
public:
    TSaveOrder() : TOrder(ocSave) {}
    QString sCmdWord() const { return FsCmdWord; }
    TOdrParams &Params() { return FParams; }
    const TOdrParams &Params() const { return FParams; }
    // Sets the word and the parameter text (also written into the
    // parameters' changed values). False, and nothing changed, when either
    // holds CR or LF.
    bool SetCmdParams(const QString &AsCmdWord, const QString &AsParams);

    // "AT+word=params\r\n"; empty when either holds CR or LF.
    static QString EncodeToSend(const QString &AsCmdWord, const QString &AsParams);
    bool DecodeRcv(const QString &AsText) override;

private:
    QString FsCmdWord;
    TOdrParams FParams;
};

class TManagerOrder : public TOrder
{
public:
    TManagerOrder() : TOrder(ocManager) {}
    QString sCmdWord() const { return FsCmdWord; }
    bool setCmdWord(const QString &v);

    static QString EncodeToSend(const QString &AsCmdWord) { return TQueryOrder::EncodeToSend(AsCmdWord); }
    bool DecodeRcv(const QString &AsText) override;

private:
    QString FsCmdWord;
};

// The orders of one device; owns them.
class TOrders
{
public:
    TOrders() = default;
    virtual ~TOrders();
    TOrders(const TOrders &) = delete;
    TOrders &operator=(const TOrders &) = delete;

    TOrder *AddEx(TOrderClass AOrderClass);
    // Nil, and nothing added, when the word or the parameters hold CR or LF.
    TQueryOrder *AddQuery(const QString &AsCmdWord);
    TSaveOrder *AddSave(const QString &AsCmdWord, const QString &AsParams);
    TManagerOrder *AddManager(const QString &AsCmdWord);
    TQueryOrder *FindQueryCmd(const QString &AsCmdWord) const;

    int Count() const { return int(FItems.size()); }
    TOrder *Items(int i) const;
    bool Contains(const TOrder *AOrder) const;
    void Clear();

    QString sPriorRcv() const { return FsPriorRcv; }
    void setPriorRcv(const QString &v) { FsPriorRcv = v; }

    // The reply-by-echo match: the order whose text is the line received
    // just before this one takes the text as its reply.
    TOrder *RcvParse(const QString &AsRcvText);
    virtual bool DoDecodeRcv(TOrder *AItem, const QString &AsRcvText);

    // Called for each order just before it is freed (the owning device
    // takes it out of its send queue).
    std::function<void(TOrder *)> OnRemove;

private:
    std::vector<std::unique_ptr<TOrder>> FItems;
    QString FsPriorRcv;
};
