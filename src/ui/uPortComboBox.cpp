#include "uPortComboBox.h"

#include "uCommCtrl.h"

#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>

TPortComboBox::TPortComboBox(QWidget *parent) : QComboBox(parent)
{
    // Editable only so that any text can be shown; the text is read-only
    // and a click on it drops the list down.
    setEditable(true);
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(this);
    setInsertPolicy(QComboBox::NoInsert);
    FLister = [] {
        QStringList ports;
        FillSerialPortList(ports, QString());
        return ports;
    };
}

void TPortComboBox::Refill()
{
    const QString text = currentText();
    const QStringList ports = FLister ? FLister() : QStringList();
    QSignalBlocker block(this);
    clear();
    addItems(ports);
    const int index = int(ports.indexOf(text));
    setCurrentIndex(index);
    setEditText(text);
}

void TPortComboBox::showPopup()
{
    Refill();
    QComboBox::showPopup();
}

bool TPortComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress && isEnabled()) {
        showPopup();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
