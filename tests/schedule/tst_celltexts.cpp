#include <QTest>

#include "schedule/celltexts.h"

using namespace Qt::Literals::StringLiterals;

class TestCellTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("midnight") << u"00:00:00"_s << true;
        QTest::newRow("last second") << u"23:59:59"_s << true;
        QTest::newRow("eight") << u"08:00:00"_s << true;
        QTest::newRow("one-digit hour") << u"8:00:00"_s << false;
        QTest::newRow("no seconds") << u"08:00"_s << false;
        QTest::newRow("hour 24") << u"24:00:00"_s << false;
        QTest::newRow("minute 60") << u"08:60:00"_s << false;
        QTest::newRow("second 60") << u"08:00:60"_s << false;
        QTest::newRow("leading blank") << u" 08:00:00"_s << false;
        QTest::newRow("full-width digits") << u"０８:００:００"_s << false;
        QTest::newRow("full-width colons") << u"08：00：00"_s << false;
        QTest::newRow("dots") << u"08.00.00"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void timeTexts() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(CellText::isTimeText(text), valid);
    }

    // Reading any text and writing it back gives the canonical Monday-first list.
    void weekdays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("weekdays") << u"1,2,3,4,5,"_s << u"1,2,3,4,5,"_s;
        QTest::newRow("every day") << u"1,2,3,4,5,6,7,"_s << u"1,2,3,4,5,6,7,"_s;
        QTest::newRow("typed digits") << u"135"_s << u"1,3,5,"_s;
        QTest::newRow("blanks") << u"1 3 5"_s << u"1,3,5,"_s;
        QTest::newRow("full-width commas") << u"1，3，5"_s << u"1,3,5,"_s;
        QTest::newRow("Sunday first") << u"7,1,"_s << u"1,7,"_s;
        QTest::newRow("other digits ignored") << u"0,8,9,2"_s << u"2,"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void weekdays() {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QCOMPARE(CellText::weekdaysText(CellText::weekdaysFromText(text)), canonical);
    }

    void zones_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("both") << u"左,右,"_s << true << true << u"左,右,"_s;
        QTest::newRow("right first") << u"右,左,"_s << true << true << u"左,右,"_s;
        QTest::newRow("left") << u"左,"_s << true << false << u"左,"_s;
        QTest::newRow("typed left") << u"左"_s << true << false << u"左,"_s;
        QTest::newRow("right") << u"右,"_s << false << true << u"右,"_s;
        QTest::newRow("empty") << QString() << false << false << QString();
        QTest::newRow("neither mark") << u"both"_s << false << false << QString();
    }
    void zones() {
        QFETCH(QString, text);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(QString, canonical);
        const CellText::ZoneMarks marks = CellText::zonesFromText(text);
        QCOMPARE(marks.left, left);
        QCOMPARE(marks.right, right);
        QCOMPARE(CellText::zonesText(marks), canonical);
    }
};

QTEST_GUILESS_MAIN(TestCellTexts)
#include "tst_celltexts.moc"
