#include <QtTest>
class TstSimSlave : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TstSimSlave)
#include "tst_simslave.moc"
