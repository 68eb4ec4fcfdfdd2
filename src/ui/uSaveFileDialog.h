#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

// The save dialog of the tool windows: a name typed without an extension
// gets the one of the file type chosen in the dialog ("trend1" saved as PNG
// becomes "trend1.png"), before the dialog asks about overwriting. Empty
// when the user cancels.
QString ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &filter,
                           QFileDialog::Options options = {});

// The extension of a filter's first pattern: "png" for "PNG images (*.png)",
// empty for "*" or "*.*".
QString FilterSuffix(const QString &filter);
