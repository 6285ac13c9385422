#include <QTemporaryDir>
#include <QTest>

#include "fakemp3.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "schedule/kepttemplates.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedulegrid.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kMonday(2026, 12, 14);

}  // namespace

// A station is built from its edition: the table's columns, and whether template days play a
// template's rows (read from its file beside the clock) or the schedule's own.
class TestStation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void templateDaysByEdition_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("heard");
        QTest::newRow("full") << Edition::full() << u"/exam.mp3"_s;
        QTest::newRow("compact") << Edition::compact() << u"/own.mp3"_s;
    }
    void templateDaysByEdition() {
        QFETCH(Edition, edition);
        QFETCH(QString, heard);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(ScheduleFile::write(folder.filePath(u"3.bfb"_s),
                                    numberedGridOf({u"08:00:00||1|1,|/exam.mp3|左,右,"_s}))
                    .ok);
        FakeClock clock;
        clock.now = QDateTime(kMonday, QTime(7, 59, 59, 2));
        FakePlayer left, right, both;
        FakeMp3 stream;
        ZoneOutlet zones(left, right, both);
        StreamOutlet oneStream(stream);
        Outlet &outlet = edition.zones ? static_cast<Outlet &>(zones) : oneStream;

        Station station(edition, folder.path(), {.clock = &clock, .outlet = &outlet});
        QCOMPARE(station.table().ColumnCount(), edition.columns());
        QCOMPARE(station.table().RowCount(), edition.freshRows());
        QCOMPARE(station.templates() != nullptr, edition.followsTemplates);
        QCOMPARE(station.engine(), nullptr);
        QCOMPARE(station.output(), nullptr);
        QStringList own{u"08:00:00||1|1,|/own.mp3"_s};
        if (edition.zones) own.first() += u"|左,右,"_s;
        station.table().replaceCells(numberedGridOf(own));
        station.calendar().setEntries(
            {{kMonday, kMonday, SchoolCalendar::Entry::Kind::Template, 3, u"期末考试"_s}});
        station.runner().calendarChanged();
        if (KeptTemplates *templates = station.templates()) {
            QTRY_VERIFY(templates->table(3) != nullptr);
        }

        station.runner().clockTicker().fire();
        const QStringList calls = both.calls + stream.calls;
        QCOMPARE(calls.filter(u"/"_s).size(), 1);
        QVERIFY2(calls.filter(u"/"_s).first().contains(heard), qPrintable(calls.join(u", "_s)));
    }
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
