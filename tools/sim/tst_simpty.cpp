#include <QtTest>
class TstSimPty : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TstSimPty)
#include "tst_simpty.moc"
