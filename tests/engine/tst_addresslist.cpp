/*
 * Runs ParseAddressList over a table of texts with the limits 1 and 253 and compares the return
 * value, the resulting list and the error text. An empty expected list stands for a refused text,
 * so that one column decides all three checks.
 */
#include "uAddressList.h"

#include <QtTest>

class TstAddressList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TstAddressList::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("expected"); // empty: refused
    QTest::newRow("one") << "7" << QList<int>{7};
    QTest::newRow("list and range") << "1,2,5-9" << QList<int>{1, 2, 5, 6, 7, 8, 9};
    // 9 comes first as typed, 3-4 adds 3 and 4, and the last 3 is already there.
    QTest::newRow("order kept, repeats dropped") << "9,3-4,3" << QList<int>{9, 3, 4};
    QTest::newRow("blanks around parts") << " 1 , 3 - 4" << QList<int>{1, 3, 4};
    QTest::newRow("ends") << "1,253" << QList<int>{1, 253};
    QTest::newRow("single-address range") << "5-5" << QList<int>{5};
    QTest::newRow("zero") << "0" << QList<int>{};
    QTest::newRow("above 253") << "250-254" << QList<int>{};
    QTest::newRow("backwards") << "9-5" << QList<int>{};
    QTest::newRow("empty part") << "1,,2" << QList<int>{};
    QTest::newRow("empty") << "" << QList<int>{};
    QTest::newRow("text") << "a-3" << QList<int>{};
    QTest::newRow("negative") << "-5" << QList<int>{};
    QTest::newRow("open range") << "5-" << QList<int>{};
}

void TstAddressList::parse()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, expected);
    // No row expects 99, so old content that the parser leaves in the list shows up as a failure,
    // for refused texts too.
    QList<int> out{99};
    QString error;
    const bool ok = ParseAddressList(text, 1, 253, out, error);
    QCOMPARE(ok, !expected.isEmpty());
    QCOMPARE(out, expected);
    QCOMPARE(error.isEmpty(), ok);
}

QTEST_GUILESS_MAIN(TstAddressList)
#include "tst_addresslist.moc"
