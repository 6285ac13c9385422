/*
 * Tests TemplateStore, which maps slot numbers to N.bfb files in a folder that a callback names
 * afresh on each call, with slot 0 as the active schedule. The tests cover saving a table to the
 * active slot and a checked template slot, loading either one into a table, and reporting failures
 * by path. The last test covers KeptTemplates, which holds template tables in memory and follows
 * their files through a signature function it is given. init gives every test function a new
 * temporary folder and store, so no test sees another's files.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "schedule/kepttemplates.h"
#include "schedule/scheduletable.h"
#include "schedule/templatestore.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns empty bytes when the file cannot be opened, so a comparison with it fails rather than
// throwing.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A table whose first data cell names it, so that loads can be told apart.
void fill(ScheduleTable &table, const QString &name, int dataRows = 4) {
    // The grid has a header row plus dataRows rows of seven empty cells. Each data row is numbered
    // in column 0, and the name goes into the first data cell.
    CellGrid grid(dataRows + 1, QStringList(7));
    for (int row = 1; row <= dataRows; ++row) grid[row][0] = QString::number(row);
    grid[1][1] = name;
    table.replaceCells(grid);
}

}  // namespace

class TestTemplateStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // emplace destroys the previous test's folder and its files before making a new one.
        m_dir.emplace();
        // The callback asks m_dir for its path on each call, so the store always follows the
        // folder that is current.
        m_store.emplace([this] { return m_dir->path(); });
    }

    void pathsLieInTheRunDirectory() {
        QString folder = u"/opt/school"_s;
        const TemplateStore store([&folder] { return folder; });
        QCOMPARE(store.TemplatePath(0), u"/opt/school/0.bfb"_s);
        QCOMPARE(store.TemplatePath(7), u"/opt/school/7.bfb"_s);
        // folder is captured by reference, so changing it changes every path asked for later.
        folder = u"/media/usb"_s;  // asked afresh for each path
        QCOMPARE(store.TemplatePath(3), u"/media/usb/3.bfb"_s);
    }

    void saveWritesActiveAndCheckedSlotOnly_data() {
        QTest::addColumn<int>("checked");
        QTest::newRow("template one") << 1;
        QTest::newRow("template seven") << 7;
    }
    void saveWritesActiveAndCheckedSlotOnly() {
        QFETCH(int, checked);
        ScheduleTable table(5, 7);
        fill(table, u"weekday bells"_s);
        // SaveAndActivate returns a list of failures, which is empty when every write succeeded.
        QVERIFY(m_store->SaveAndActivate(table, checked).isEmpty());

        const QStringList expected = {u"0.bfb"_s, u"%1.bfb"_s.arg(checked)};
        // Exactly two files are written: the active 0.bfb and the checked slot's file, which sort
        // in this order by name.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), expected);
        // The same rows; the active schedule also says which template it came from.
        const ScheduleFile::ReadResult active = ScheduleFile::read(m_store->TemplatePath(0));
        const ScheduleFile::ReadResult saved = ScheduleFile::read(m_store->TemplatePath(checked));
        QCOMPARE(active.rows, table.cells());
        QCOMPARE(saved.rows, table.cells());
        // Only the active file records the slot it came from; the template file itself records 0.
        QCOMPARE(active.templateSlot, checked);
        QCOMPARE(saved.templateSlot, 0);
        int activatedFrom = 0;
        // An empty optional means the load succeeded, and the slot the active file came from is
        // written through the pointer.
        QVERIFY(!m_store->LoadActiveSchedule(table, &activatedFrom));
        QCOMPARE(activatedFrom, checked);
    }

    void noCheckedSlotWritesNothing() {
        ScheduleTable table(5, 7);
        // Slot -1 means no slot is checked, and then not even the active file is written.
        QVERIFY(m_store->SaveAndActivate(table, -1).isEmpty());
        QVERIFY(QDir(m_dir->path()).isEmpty());
    }

    // Ten rows loaded into four, and back: a load replaces the whole table.
    void loadReplacesWholeTable() {
        ScheduleTable table(5, 7);
        fill(table, u"ten"_s, 10);
        // Slot 3 gets the ten-row table and the active file is set to it. The four-row save then
        // becomes both slot 5 and the active file.
        m_store->SaveAndActivate(table, 3);
        fill(table, u"four"_s, 4);
        m_store->SaveAndActivate(table, 5);

        QVERIFY(!m_store->LoadTemplate(table, 3));
        // Eleven rows means ten data rows plus the header row, so the load did not keep the
        // table's old shape.
        QCOMPARE(table.RowCount(), 11);
        QCOMPARE(table.CellText(1, 1), u"ten"_s);
        QCOMPARE(table.CellText(10, 0), u"10"_s);
        QVERIFY(!m_store->LoadActiveSchedule(table));
        QCOMPARE(table.RowCount(), 5);
        QCOMPARE(table.CellText(1, 1), u"four"_s);
    }

    void missingFileChangesNothing() {
        ScheduleTable table(5, 7);
        fill(table, u"edited"_s);
        // A missing file is not reported as a failure, and the table is left exactly as edited.
        QVERIFY(!m_store->LoadTemplate(table, 4));
        QVERIFY(!m_store->LoadActiveSchedule(table));
        QCOMPARE(table.CellText(1, 1), u"edited"_s);
    }

    void rejectedFileChangesNothingAndIsKept() {
        // The file is cut off inside the rows array, so the store must reject it.
        const QByteArray damaged = R"({"format": "quillmere-schedule", "version": 1, "rows": [[)";
        QFile file(m_store->TemplatePath(2));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();

        ScheduleTable table(5, 7);
        fill(table, u"edited"_s);
        const auto failure = m_store->LoadTemplate(table, 2);
        // The failure names the file it read and gives a reason. Neither the table nor the damaged
        // file is changed.
        QVERIFY(failure);
        QCOMPARE(failure->path, m_store->TemplatePath(2));
        QVERIFY(!failure->reason.isEmpty());
        QCOMPARE(table.CellText(1, 1), u"edited"_s);
        QCOMPARE(readAll(m_store->TemplatePath(2)), damaged);
    }

    // The active slot cannot be written; the template slot still is, and the one failure
    // names its file.
    void failedActiveWriteStillWritesTemplate() {
        // A directory named 0.bfb stops the active file from being written, so the test does not
        // depend on file permissions.
        QVERIFY(QDir(m_dir->path()).mkdir(u"0.bfb"_s));
        ScheduleTable table(5, 7);
        fill(table, u"kept"_s);
        const QList<TemplateStore::Failure> failures = m_store->SaveAndActivate(table, 6);
        // The single failure names only the active file, and the slot 6 file can still be loaded.
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].path, m_store->TemplatePath(0));
        ScheduleTable reloaded(5, 7);
        QVERIFY(!m_store->LoadTemplate(reloaded, 6));
        QCOMPARE(reloaded.CellText(1, 1), u"kept"_s);
    }

    // What a template day plays is kept in memory: a template file replaced is read on its
    // follower's thread, a damaged one keeps the rows read before and says why until it is
    // good again, and asking for the rows never waits on the disk, even while the share hangs.
    void keptTemplatesFollowTheirFiles() {
        ScheduleTable table(5, 7);
        fill(table, u"first"_s);
        // saveTemplate returns nothing on success. It writes only the template slot, leaving the
        // active file alone.
        QVERIFY(!m_store->saveTemplate(table, 3));
        // The flag is shared so that the signature function, which may run on another thread, sees
        // the test set and clear it.
        auto hang = std::make_shared<std::atomic<bool>>(false);
        // The signature function wraps FileFollower::signatureOf and sleeps while hang is set,
        // which makes a stalled network share.
        KeptTemplates kept(*m_store, [hang](const QString &path) {
            const auto signature = FileFollower::signatureOf(path);
            while (*hang) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return signature;
        });
        QSignalSpy problems(&kept, &KeptTemplates::problemChanged);
        // The template already on disk is readable as soon as start returns, without waiting.
        kept.start();
        QCOMPARE(kept.table(3)->CellText(1, 1), u"first"_s);
        QVERIFY(!kept.table(4));  // never saved: its days play the schedule's own rows

        fill(table, u"second"_s);
        QVERIFY(!m_store->saveTemplate(table, 3));
        // QTRY_COMPARE keeps the event loop running until the follower has read the replaced file.
        QTRY_COMPARE(kept.table(3)->CellText(1, 1), u"second"_s);

        QSaveFile damaged(m_store->TemplatePath(3));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // A lone "{" is not valid JSON, so this version is rejected.
        damaged.write("{");
        QVERIFY(damaged.commit());
        QTRY_COMPARE(problems.count(), 1);
        // The problem signal's second argument is the file's path.
        QCOMPARE(problems.first().at(1).toString(), m_store->TemplatePath(3));
        QVERIFY(!kept.problem(3).isEmpty());
        // The rows read before the damage stay in use.
        QCOMPARE(kept.table(3)->CellText(1, 1), u"second"_s);

        *hang = true;
        // Nine calls to secondPassed are made while the signature function hangs.
        for (int second = 0; second < 9; ++second) kept.secondPassed();
        QElapsedTimer asked;
        asked.start();
        for (int second = 0; second < 100; ++second) QVERIFY(kept.table(3));
        // A hundred requests for the table take under 50 ms, so asking never waits on the hanging
        // check.
        QCOMPARE_LT(asked.elapsed(), 50);
        *hang = false;

        fill(table, u"third"_s);
        QVERIFY(!m_store->saveTemplate(table, 3));
        // Once the hang is released, the next good save is read and the problem is cleared.
        QTRY_COMPARE(kept.table(3)->CellText(1, 1), u"third"_s);
        QTRY_VERIFY(kept.problem(3).isEmpty());
        // The last problem signal carries an empty text as its third argument, which reports the
        // recovery.
        QCOMPARE(problems.last().at(2).toString(), QString());
    }

private:
    // Both members are optional so that init can rebuild them for each test. m_store is declared
    // after m_dir and is therefore destroyed first, while the folder that its callback reads still
    // exists.
    std::optional<QTemporaryDir> m_dir;
    std::optional<TemplateStore> m_store;
};

QTEST_GUILESS_MAIN(TestTemplateStore)
#include "tst_templatestore.moc"
