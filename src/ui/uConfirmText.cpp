/*
 * Shows a modal OK/Cancel warning and reports the locale id of the active text source.
 */
#include "uConfirmText.h"

#include "uLanguageRes.h"
#include "uLocalizer.h"

#include <QMessageBox>

int CatalogueLocale()
{
    // The cast gives null for a missing source as well as for one that is not a TLocalizer; both
    // end as 0.
    const auto *localizer = dynamic_cast<const TLocalizer *>(ResStringSource());
    return localizer ? localizer->ActiveLocale() : 0;
}

bool AskToConfirm(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox ask(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    ask.setObjectName(QStringLiteral("MessageConfirm"));
    ask.setTextFormat(Qt::PlainText);
    ask.setDefaultButton(QMessageBox::Cancel);
    ask.setEscapeButton(QMessageBox::Cancel);
    return ask.exec() == QMessageBox::Ok;
}
