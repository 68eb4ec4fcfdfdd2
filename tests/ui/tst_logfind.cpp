// Finding text in the log (over several packed chunks), the find bar's keys
// and buttons, and saving the whole log view.
#include "uAppValues.h"
#include "uLogFindBar.h"
#include "uLogSearch.h"
#include "uLogStore.h"
#include "uLogView.h"
#include "uRichEditCtrl.h"
#include "uTestFiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

// 3 packed chunks and an open one; marked lines carry the words looked for.
QString LineAt(int i)
{
    // The marked lines are spread over the chunks: 10 in the first, 5000 in the second, 8200 and
    // 9000 in the third, 12300 in the open one. Their texts fix the columns in find_data, so
    // rewording a line means recounting them.
    switch (i) {
    case 10:
        return QStringLiteral("tx 01 03 Needle in chunk 0");
    case 5000:
        return QStringLiteral("Überlauf des Puffers");
    case 8200:
        return QStringLiteral("设备温度 TEMP needle after Chinese");
    case 9000:
        return QStringLiteral("xx nEEdle yy NEEDLE");
    case 12300:
        return QStringLiteral("last needle, in the open chunk");
    default:
        return QStringLiteral("%1 rx 01 03 10 00 00 00 00 00 00 00 00 7B 2A line end").arg(i);
    }
}

// Must stay above 12300, or the marked line for the open chunk is never appended; find() also
// expects exactly four chunks from this count.
constexpr int cLines = 12400;

void Fill(TLogStore &store, int n = cLines)
{
    for (int i = 0; i < n; ++i)
        store.append(TLogLine{LineAt(i)});
}

} // namespace

class TstLogFind : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void find_data();
    void find();
    void sameAsLineByLine();
    void clearedStoreForgetsFilters();
    void findBarKeysAndButtons();
    void saveWholeLog();
};

void TstLogFind::find_data()
{
    // The line and column columns give the place the search starts from, which is itself excluded:
    // a match right there is skipped until the search has wrapped.
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qint64>("foundLine"); // -1: not found
    QTest::addColumn<int>("foundColumn");
    QTest::newRow("from top") << "needle" << qint64(-1) << 0 << true << qint64(10) << 9;
    QTest::newRow("next after first") << "needle" << qint64(10) << 9 << true << qint64(8200) << 10;
    QTest::newRow("same line, later column")
        << "needle" << qint64(9000) << 3 << true << qint64(9000) << 13;
    QTest::newRow("into the open chunk")
        << "needle" << qint64(9000) << 13 << true << qint64(12300) << 5;
    QTest::newRow("wraps to the top") << "NEEDLE" << qint64(12300) << 5 << true << qint64(10) << 9;
    // Going backward, the start is one past the last line, the mirror image of -1.
    QTest::newRow("previous from bottom")
        << "needle" << qint64(cLines) << 0 << false << qint64(12300) << 5;
    QTest::newRow("previous, same line")
        << "needle" << qint64(9000) << 13 << false << qint64(9000) << 3;
    QTest::newRow("previous wraps") << "needle" << qint64(10) << 9 << false << qint64(12300) << 5;
    QTest::newRow("cased beyond ASCII")
        << "ÜBERLAUF" << qint64(-1) << 0 << true << qint64(5000) << 0;
    QTest::newRow("lower beyond ASCII")
        << "überlauf des" << qint64(-1) << 0 << true << qint64(5000) << 0;
    // Columns count UTF-16 units, not UTF-8 bytes: two characters stand before 温度, so the column
    // is 2.
    QTest::newRow("Chinese, UTF-16 column")
        << "温度 temp" << qint64(-1) << 0 << true << qint64(8200) << 2;
    QTest::newRow("short needle") << "7b" << qint64(-1) << 0 << true << qint64(0) << 38;
    QTest::newRow("absent") << "needles" << qint64(-1) << 0 << true << qint64(-1) << 0;
    QTest::newRow("no match across lines") << "endtx" << qint64(-1) << 0 << true << qint64(-1) << 0;
    // With one match in the log, the search goes right round and comes back to its own starting
    // place.
    QTest::newRow("only match, found again")
        << "puffers" << qint64(5000) << 13 << true << qint64(5000) << 13;
}

void TstLogFind::find()
{
    QFETCH(QString, needle);
    QFETCH(qint64, line);
    QFETCH(int, column);
    QFETCH(bool, forward);
    QFETCH(qint64, foundLine);
    QFETCH(int, foundColumn);
    TLogStore store;
    Fill(store);
    QCOMPARE(store.chunkCount(), 4);
    TLogSearch search(store);
    TLogSearch::TMatch m;
    QCOMPARE(search.find(needle, line, column, forward, m), foundLine >= 0);
    // Nothing was found, so m holds no match to check; the foundColumn of such rows is a filler.
    if (foundLine < 0)
        return;
    QCOMPARE(m.line, foundLine);
    QCOMPARE(m.column, foundColumn);
    QCOMPARE(m.length, int(needle.size()));
    QCOMPARE(store.lineText(m.line).mid(m.column, m.length).toLower(), needle.toLower());
}

void TstLogFind::sameAsLineByLine()
{
    // Walking every match down gives the lines a plain line-by-line scan
    // finds: the chunk filters never hide a match.
    TLogStore store;
    Fill(store);
    // The needles range from very frequent ("01 03 10") through one line in a hundred ("40 rx") to
    // a single match ("ÜBERLAUF des").
    for (const char *needle : {"needle", "01 03 10", "line end", "Puffers", "0 7b", "40 rx", "ÜBERLAUF des"}) {
        const QString n = QString::fromUtf8(needle);
        std::vector<std::pair<qint64, int>> expected;
        store.forEachLine(0, store.lineCount(), [&](qint64 i, const QString &text) {
            // Stepping on by one character instead of the needle's length also collects
            // overlapping matches.
            for (qsizetype at = text.indexOf(n, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(n, at + 1, Qt::CaseInsensitive))
                expected.emplace_back(i, int(at));
            return true;
        });
        // Without any expected match the loop below would run zero times and the test would pass
        // without checking anything.
        QVERIFY2(!expected.empty(), needle);
        TLogSearch search(store);
        TLogSearch::TMatch m;
        qint64 line = -1;
        int column = 0;
        // The cap of 300 keeps frequent needles quick, and stopping at the last expected match
        // means the search never has to wrap here.
        for (size_t k = 0; k < std::min<size_t>(expected.size(), 300); ++k) {
            QVERIFY(search.find(n, line, column, true, m));
            QCOMPARE(std::make_pair(m.line, m.column), expected[k]);
            // The match becomes the next start; as the start is excluded, the walk moves on
            // instead of finding the same place again.
            line = m.line;
            column = m.column;
        }
    }
}

void TstLogFind::clearedStoreForgetsFilters()
{
    TLogStore store;
    Fill(store);
    TLogSearch search(store);
    TLogSearch::TMatch m;
    // This failing search goes through the old chunks first, so whatever the search object
    // remembers about them is in place before the store is cleared.
    QVERIFY(!search.find("fresh words", -1, 0, true, m));
    store.clear();
    // The same search object must now find words in a chunk position it has already ruled out with
    // the old text.
    for (int i = 0; i < 3 * TLogStore::ChunkLines; ++i)
        store.append(TLogLine{i == 5000 ? QStringLiteral("fresh words") : QStringLiteral("other")});
    QVERIFY(search.find("fresh words", -1, 0, true, m));
    QCOMPARE(m.line, qint64(5000));
}

void TstLogFind::findBarKeysAndButtons()
{
    TLogView view;
    view.resize(600, 300);
    view.beginUpdate();
    for (int i = 0; i < cLines; ++i)
        view.appendLine(TLogLine{LineAt(i)});
    view.endUpdate();
    // The bar works on the view by reference, so the view is declared first and outlives it.
    TLogFindBar bar(view);
    bar.show();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // 1033 is the Windows language id for English and 2052, used below, the one for Simplified
    // Chinese; the status texts compared depend on them.
    bar.Retranslate(1033);
    QLineEdit *edit = bar.Edit();
    QTest::keyClicks(edit, "NEEDLE");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(view.hasSelection());
    QCOMPARE(view.selectionStart().line, qint64(10));
    QCOMPARE(view.selectedText(), QString("Needle"));
    // The second Return goes on from the selected match, 10 to 8200, rather than starting at the
    // top again.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(view.selectionStart().line, qint64(8200));
    // The match is scrolled into sight.
    const QRect r = view.lineRect(8200);
    QVERIFY(r.top() >= 0 && r.bottom() <= view.viewport()->height());
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(view.selectionStart().line, qint64(10));
    QTest::mouseClick(bar.findChild<QToolButton *>("LogFindPrevious"), Qt::LeftButton);
    QCOMPARE(view.selectionStart().line, qint64(12300));
    QTest::mouseClick(bar.findChild<QToolButton *>("LogFindNext"), Qt::LeftButton);
    QCOMPARE(view.selectionStart().line, qint64(10));

    auto *status = bar.findChild<QLabel *>("LogFindStatus");
    edit->setText("nowhere to be found");
    QVERIFY(!bar.FindNext());
    QCOMPARE(status->text(), QString("Not found"));
    QCOMPARE(view.selectionStart().line, qint64(10)); // selection left alone
    // A language change also translates the status already on show, without a new search.
    bar.Retranslate(2052);
    QCOMPARE(status->text(), QString("未找到"));
    // Editing the needle clears the message, since it spoke of the former text.
    edit->setText("needle");
    QVERIFY(status->text().isEmpty());
}

void TstLogFind::saveWholeLog()
{
    TAppValues values;
    TLogView view;
    TRichEditCtrl log(&view, values);
    for (int i = 0; i < 3000; ++i)
        log.AddHint(QStringLiteral("hint %1 温度").arg(i));
    QCOMPARE(view.lineCount(), qint64(6000)); // head and message lines
    QTemporaryDir dir;
    const QString path = dir.filePath("log.txt");
    // The file exists beforehand with other content, so a save that appended or left a remainder
    // would fail the byte comparison.
    WriteAll(path, "older content that is replaced");
    QVERIFY(log.Save2File(path));
    QCOMPARE(ReadAll(path), (view.toPlainText() + "\n").toUtf8());
    // The folder "missing" does not exist, so the save reports failure through its result.
    QVERIFY(!log.Save2File(dir.filePath("missing/log.txt")));
}

QTEST_MAIN(TstLogFind)
#include "tst_logfind.moc"
