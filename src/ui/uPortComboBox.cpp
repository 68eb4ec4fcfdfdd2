#include "uPortComboBox.h"

#include "uCommCtrl.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>

TPortComboBox::TPortComboBox(QWidget *parent) : QComboBox(parent)
{
    // Editable only so that any text can be shown; the text is read-only
    // and a click on it drops the list down. The list opens when the button
    // comes up: opened on the press, the release that follows lands on the
    // list and closes it again.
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
    SetPorts(FLister ? FLister() : QStringList());
}

void TPortComboBox::SetPorts(const QStringList &ports)
{
    const QString text = currentText();
    QSignalBlocker block(this);
    for (int i = count() - 1; i >= 0; --i) {
        if (!ports.contains(itemText(i)))
            removeItem(i);
    }
    for (int i = 0; i < ports.size(); ++i) {
        if (i < count() && itemText(i) == ports.at(i))
            continue;
        const int at = findText(ports.at(i), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0)
            removeItem(at); // moved in the list
        insertItem(i, ports.at(i));
    }
    const int index = int(ports.indexOf(text));
    if (currentIndex() != index)
        setCurrentIndex(index);
    if (currentText() != text)
        setEditText(text);
}

void TPortComboBox::showPopup()
{
    Refill();
    QComboBox::showPopup();
}

bool TPortComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && isEnabled()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
                lineEdit()->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                showPopup();
            return true;
        default:
            break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
