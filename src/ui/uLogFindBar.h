#pragma once

#include "uLogSearch.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;
class TLogView;

// The bar above the log: a find box (Enter / "Next" searches down,
// Shift+Enter / "Previous" up, without regard to case, wrapping at the ends)
// and "Save log". A match is selected in the view and scrolled into sight.
// While the bar exists it builds the search filters of finished log chunks in
// idle moments.
class TLogFindBar : public QWidget
{
    Q_OBJECT
public:
    explicit TLogFindBar(TLogView &view, QWidget *parent = nullptr);
    ~TLogFindBar() override;

    QLineEdit *Edit() const { return FEdit; }
    TLogSearch &Search() { return *FSearch; }
    void Retranslate(int localeId);

    // Searches from the selection (or the top / bottom); false when the
    // text is nowhere in the log.
    bool FindNext();
    bool FindPrevious();

Q_SIGNALS:
    void saveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Find(bool forward);

    TLogView &FView;
    std::unique_ptr<TLogSearch> FSearch;
    QLineEdit *FEdit = nullptr;
    QToolButton *FPrev = nullptr;
    QToolButton *FNext = nullptr;
    QToolButton *FSave = nullptr;
    QLabel *FStatus = nullptr;
    int FLocale = 2052;
};
