/*
 * Asks for a product model and, for some models, a sensor kind, and leaves the answer both in the
 * shared TAppValues and in the dialog result. Each showing loads the texts and clears the sensor
 * flags; picking a model then refills or disables the sensor list, and the Sure button checks both
 * choices before it ends the dialog. The close button, Escape and an outside close set SelectType
 * to 0 and quit the application.
 */
#include "uSelect.h"

#include "uAppValues.h"
#include "uLanguageRes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The order is part of the logic: the index plus 11 is the SelectType, and
// cbbProductTypePropertiesChange switches on the same index. A name inserted in the middle would
// shift the types after it.
const char *const ProductNames[] = {"PX-A1-L", "PX-A1-C", "PX-B2-L",
                                    "PX-B2-C", "PX-D3-L", "PX-D3-C"};

} // namespace

TFrmSelect::TFrmSelect(TAppValues &values, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FValues(values)
{
    setObjectName(QStringLiteral("FrmSelect"));
    setWindowTitle(QStringLiteral("选择产品类型"));
    setModal(true);
    setFixedSize(704, 281);

    FLabel1 = new QLabel(QStringLiteral("产品型号"), this);
    FLabel1->setObjectName(QStringLiteral("cxLabel1"));
    FLabel2 = new QLabel(QStringLiteral("传感器配件"), this);
    FLabel2->setObjectName(QStringLiteral("cxLabel2"));

    FProduct = new QComboBox(this);
    FProduct->setObjectName(QStringLiteral("cbbProductType"));
    for (const char *n : ProductNames)
        FProduct->addItem(QString::fromLatin1(n));
    // Adding the first item to an empty combo box selects it, so the selection is taken off again;
    // cxButtonSureClick relies on -1 to see that no model was chosen.
    FProduct->setCurrentIndex(-1);

    FTransducer = new QComboBox(this);
    FTransducer->setObjectName(QStringLiteral("cbbTransducerType"));
    FTransducer->addItem(QString());
    FTransducer->setCurrentIndex(-1);
    FTransducer->setEnabled(false);

    FSure = new QPushButton(QStringLiteral("确定"), this);
    FSure->setObjectName(QStringLiteral("cxButtonSure"));
    // Enter takes the focused button, else Sure.
    FSure->setDefault(true);
    FClose = new QPushButton(QStringLiteral("关闭"), this);
    FClose->setObjectName(QStringLiteral("cxButtonClose"));

    QFont big = font();
    big.setPointSize(12);
    for (QWidget *w : {static_cast<QWidget *>(FLabel1), static_cast<QWidget *>(FLabel2),
                       static_cast<QWidget *>(FProduct), static_cast<QWidget *>(FTransducer),
                       static_cast<QWidget *>(FSure), static_cast<QWidget *>(FClose)})
        w->setFont(big);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(24);
    grid->addWidget(FLabel1, 0, 0, Qt::AlignRight);
    grid->addWidget(FProduct, 0, 1);
    grid->addWidget(FLabel2, 1, 0, Qt::AlignRight);
    grid->addWidget(FTransducer, 1, 1);
    grid->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FSure);
    buttons->addSpacing(40);
    buttons->addWidget(FClose);
    buttons->addStretch(1);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(80, 40, 80, 30);
    v->addLayout(grid);
    v->addStretch(1);
    v->addLayout(buttons);

    // Connected only after the lists are filled, so that filling them does not run the handler.
    connect(FProduct, &QComboBox::currentIndexChanged, this,
            &TFrmSelect::cbbProductTypePropertiesChange);
    connect(FSure, &QPushButton::clicked, this, &TFrmSelect::cxButtonSureClick);
    connect(FClose, &QPushButton::clicked, this, &TFrmSelect::cxButtonCloseClick);
}

// The two texts are joined by a carriage return. ShowMessage turns it into a line feed for its own
// box, while a message hook gets it unchanged.
QString TFrmSelect::ChineseAndEnglish(const char *chinese, const char *english)
{
    return QString::fromUtf8(chinese) + QChar(13) + QString::fromUtf8(english);
}

void TFrmSelect::showEvent(QShowEvent *e)
{
    FormShow();
    // Centres the dialog on the free area of the primary screen. With 704 x 281 the dialog's own
    // centre is (351, 140), so a screen centre of (959, 519) puts its corner at (608, 379).
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(e);
}

void TFrmSelect::FormShow()
{
    setWindowTitle(GetResStr(resCptFrmSelect));
    FLabel1->setText(GetResStr(resCptLabelSelect));
    FLabel2->setText(GetResStr(resCptLabelTransducer));
    FSure->setText(GetResStr(resCptcxButtonSure));
    FClose->setText(GetResStr(resCptcxButtonClose));
    // Cleared on each showing, since cxButtonSureClick writes these flags only for types 13 and
    // 14; for the others an earlier choice would stay set.
    FValues.IsEletric1 = false;
    FValues.IsEletric2 = false;
    FValues.IsVoltage1 = false;
    FValues.IsVoltage2 = false;
}

void TFrmSelect::cbbProductTypePropertiesChange()
{
    FTransducer->setCurrentIndex(-1);
    switch (FProduct->currentIndex()) {
    case 0:
    case 1:
        FTransducer->setEnabled(false);
        FTransducer->clear();
        break;
    case 2:
    case 3:
        FTransducer->setEnabled(true);
        FTransducer->clear();
        // The order matters: cxButtonSureClick reads the first entry as current and the second as
        // voltage.
        FTransducer->addItem(GetResStr(resCptcomboSensorE) + QStringLiteral("*2"));
        FTransducer->addItem(GetResStr(resCptcomboSensorV) + QStringLiteral("*2"));
        // Undoes the selection that adding the first entry made, so the user has to pick a sensor.
        FTransducer->setCurrentIndex(-1);
        break;
    default:
        break;
    }
}

void TFrmSelect::cxButtonSureClick()
{
    const int product = FProduct->currentIndex();
    if (product < 0) {
        ShowMessage(ChineseAndEnglish("请选择产品型号", "Please select production type"));
        return;
    }
    // The third model, index 2, becomes type 13.
    FValues.SelectType = product + 11;
    const int kind = FTransducer->currentIndex() + 1; // 0 none, 1 current, 2 voltage
    if (FValues.SelectType == 13 || FValues.SelectType == 14) {
        if (kind == 0) {
            ShowMessage(ChineseAndEnglish("请选择传感器配件", "Please select transducer"));
            return;
        }
        // One choice covers both sensors: kind 1 sets both IsEletric flags and clears both
        // IsVoltage flags, and kind 2 does the reverse.
        FValues.IsEletric1 = FValues.IsEletric2 = (kind == 1);
        FValues.IsVoltage1 = FValues.IsVoltage2 = (kind == 2);
    }
    done(FValues.SelectType);
}

void TFrmSelect::cxButtonCloseClick()
{
    FValues.SelectType = 0;
    QCoreApplication::quit();
    // quit() returns to here, so the dialog still has to be ended; its caller gets 0.
    done(0);
}

void TFrmSelect::closeEvent(QCloseEvent *e)
{
    // No title-bar buttons: a close from elsewhere (window manager, Alt+F4)
    // counts as the close button.
    if (result() < 11 || result() > 16) {
        // Reached unless the result is one that cxButtonSureClick gave, 11 to 16; with such a
        // result the chosen type is kept and the program goes on.
        FValues.SelectType = 0;
        QCoreApplication::quit();
    }
    QDialog::closeEvent(e);
}

void TFrmSelect::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // QDialog itself would only reject the dialog on Escape, leaving SelectType as it was and
        // the program running.
        cxButtonCloseClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFrmSelect::ShowMessage(const QString &text)
{
    if (FMessage) {
        FMessage(text);
        return;
    }
    // A bare carriage return does not break a line here.
    QString shown = text;
    shown.replace(QChar(13), QChar(10));
    QMessageBox::information(this, windowTitle(), shown);
}
