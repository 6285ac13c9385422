/*
 * Checks that an EditHistory built on a ScheduleTable records each change as one undo step,
 * whether the change is typed, picked through CellPickers with fake dialog answers, or made by
 * RowCommands. Each test starts from a saved two-row table and a snapshot of its cells, so undoing
 * back to the snapshot must also clear the modified flag. Tests call processEvents to end the
 * event-loop turn before counting steps. File and row marks must leave the stack alone, and
 * loading a file must empty it.
 */
#include <QTemporaryDir>
#include <QTest>

#include "editing/cellpickers.h"
#include "editing/edithistory.h"
#include "editing/rowcommands.h"
#include "fakedialogs.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

// Undo and redo of each kind of change, one step per change however many cells it writes.
class TestEditHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // One header row of seven columns; replaceCells then gives it an empty header and two data
        // rows.
        m_table.emplace(1, 7);
        m_table->replaceCells(
            {QStringList(7),
             {u"1"_s, u"08:00:00"_s, {}, u"1"_s, u"1,"_s, u"/a.mp3"_s, u"左,"_s},
             {u"2"_s, u"09:00:00"_s, {}, u"1"_s, u"1,"_s, u"/b.mp3"_s, u"右,"_s}});
        // Marking saved before the history starts makes these cells the unmodified state that the
        // final undo must return to.
        m_table->markSaved();
        m_history.emplace(*m_table);
        m_original = m_table->cells();
    }
    void cleanup() {
        // The history is reset before the table it was built on.
        m_history.reset();
        m_table.reset();
    }

    void eachKindOfChangeIsOneStep_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("typed cell") << 0;
        QTest::newRow("picked music file (file, count, zones)") << 1;
        QTest::newRow("picked weekdays") << 2;
        QTest::newRow("row added (and the numbers below)") << 3;
        QTest::newRow("row deleted") << 4;
    }
    void eachKindOfChangeIsOneStep() {
        QFETCH(int, kind);
        FakeDialogs dialogs;
        dialogs.fileAnswer = u"/c.mp3"_s;
        dialogs.weekdaysAnswer = u"6,7,"_s;
        CellPickers pickers(Edition::full(), *m_table, dialogs, nullptr);
        RowCommands rows(*m_table, dialogs, nullptr);
        switch (kind) {
            case 0:
                m_table->setData(m_table->index(0, Column::PlayTime - 1), u"08:30:00"_s);
                break;
            case 1:
                // Row 1's music file is picked through the fake dialog, which answers /c.mp3.
                pickers.onCellClick(1, Column::MusicFile);
                break;
            case 2:
                pickers.onKeyActivate(2, Column::Weekdays);
                break;
            case 3:
                rows.addRow(1);
                break;
            case 4:
                rows.deleteRow(1);
                break;
        }
        // Ends the turn before the stack is counted, so the change stands as its own step.
        QCoreApplication::processEvents();
        const CellGrid changed = m_table->cells();
        QVERIFY(changed != m_original);
        QCOMPARE(m_history->stack().count(), 1);
        m_history->undo();
        QCOMPARE(m_table->cells(), m_original);
        m_history->redo();
        QCOMPARE(m_table->cells(), changed);
        // Undoing after the redo must restore the saved state itself, not just equal cells, so
        // isModified turns false.
        m_history->undo();
        QVERIFY(!m_table->isModified());  // back to what was loaded
    }

    // Steps in order; a change undone and followed by another cannot be redone.
    void stepsUndoInOrder() {
        // This change's turn is ended by processEvents; the next change is undone while its own
        // turn is still open.
        m_table->SetCell(1, Column::PlayCount, u"2"_s);
        QCoreApplication::processEvents();
        m_table->SetCell(2, Column::PlayCount, u"3"_s);
        m_history->undo();  // the change of this turn is a step of its own
        QCOMPARE(m_table->CellText(2, Column::PlayCount), u"1"_s);
        QCOMPARE(m_table->CellText(1, Column::PlayCount), u"2"_s);
        m_history->undo();
        QCOMPARE(m_table->cells(), m_original);
        // A new change after two undos discards anything that could have been redone.
        m_table->SetCell(1, Column::EndTime, u"08:01:00"_s);
        QCoreApplication::processEvents();
        QVERIFY(!m_history->stack().canRedo());
    }

    // Marks of files and rows are no edits; a load starts afresh.
    void marksAreNoStepsAndLoadClears() {
        // These marks alter what the table reports but must add no step.
        m_table->setFileProblem(u"/a.mp3"_s, u"找不到文件"_s);
        m_table->setRowFailure(1, u"找不到文件"_s);
        QCoreApplication::processEvents();
        QCOMPARE(m_history->stack().count(), 0);
        m_table->SetCell(1, Column::PlayCount, u"2"_s);
        QCoreApplication::processEvents();
        QCOMPARE(m_history->stack().count(), 1);
        QTemporaryDir dir;
        // The file holds the original cells, so the load reverts the PlayCount change by replacing
        // the cells rather than by a step; the stack is empty afterwards and undo leaves the
        // loaded cells as they are.
        QVERIFY(ScheduleFile::write(dir.filePath(u"1.bfb"_s), m_original).ok);
        m_table->LoadFromFile(dir.filePath(u"1.bfb"_s));
        QCOMPARE(m_history->stack().count(), 0);
        m_history->undo();
        QCOMPARE(m_table->cells(), m_original);
    }

private:
    // Optional so that init builds a fresh table and history for every test and cleanup destroys
    // both.
    std::optional<ScheduleTable> m_table;
    std::optional<EditHistory> m_history;
    CellGrid m_original;
};

QTEST_GUILESS_MAIN(TestEditHistory)
#include "tst_edithistory.moc"
