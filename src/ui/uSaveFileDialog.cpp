/*
 * Runs a modal save dialog whose default suffix follows the chosen name filter. The suffix is the
 * first run of letters, digits or underscores after "*.", so "Images (*.jpg *.jpeg)" gives "jpg".
 */
#include "uSaveFileDialog.h"

#include <QRegularExpression>

QString FilterSuffix(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch m = pattern.match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &filter,
                           QFileDialog::Options options)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(options);
    // filterSelected comes only when a filter is picked, so the one selected at the start is
    // applied here.
    dialog.setDefaultSuffix(FilterSuffix(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString &f) { dialog.setDefaultSuffix(FilterSuffix(f)); });
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}
