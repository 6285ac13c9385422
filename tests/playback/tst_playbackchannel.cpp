/*
 * Tests PlaybackChannels over three FakePlayers: which channel a Zones text selects and the levels
 * it sets, and how the repeat counter drives replays. A set counter is consumed one replay per
 * ReplayTick that finds its player finished. Halt and StopAll clear that counter so later polls
 * stay silent.
 */
#include <QTest>

#include "fakeplayer.h"
#include "playback/playbackchannel.h"
#include "schedule/celltexts.h"

using namespace Qt::Literals::StringLiterals;

class TestPlaybackChannel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The players are reset before the channels are built on them, so no calls or state carry over
    // between tests.
    void init() {
        m_left = {};
        m_right = {};
        m_both = {};
        m_channels.emplace(m_left, m_right, m_both);
    }

    // The channel a Zones text chooses, and the side the table and --check name for it.
    void zoneRuleChoosesChannel_data() {
        QTest::addColumn<QString>("zones");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("levels");
        QTest::addColumn<QString>("side");
        // Both marks, in either order, choose both; the left mark alone, even inside other text,
        // chooses left; anything else, including empty text, no marks or the words for both sides,
        // falls to right.
        QTest::newRow("both") << u"左,右,"_s << u"both"_s << u"levels 100,100"_s << u"两侧"_s;
        QTest::newRow("both, right first")
            << u"右,左,"_s << u"both"_s << u"levels 100,100"_s << u"两侧"_s;
        QTest::newRow("left") << u"左,"_s << u"left"_s << u"levels 100,0"_s << u"左侧"_s;
        QTest::newRow("left in words") << u"左边"_s << u"left"_s << u"levels 100,0"_s << u"左侧"_s;
        QTest::newRow("right") << u"右,"_s << u"right"_s << u"levels 0,100"_s << u"右侧"_s;
        QTest::newRow("empty") << QString() << u"right"_s << u"levels 0,100"_s << u"右侧"_s;
        QTest::newRow("neither mark") << u"LR"_s << u"right"_s << u"levels 0,100"_s << u"右侧"_s;
        QTest::newRow("both in words") << u"两侧"_s << u"right"_s << u"levels 0,100"_s << u"右侧"_s;
    }
    void zoneRuleChoosesChannel() {
        QFETCH(QString, zones);
        QFETCH(QString, channel);
        QFETCH(QString, levels);
        QFETCH(QString, side);
        m_channels->ChannelFor(zones).StartFile(u"/bell.wav"_s);
        FakePlayer &chosen = channel == u"left"_s    ? m_left
                             : channel == u"right"_s ? m_right
                                                     : m_both;
        QCOMPARE(chosen.calls, (QStringList{levels, u"start /bell.wav"_s}));
        // The total of two calls shows that only the chosen player was touched: one levels call
        // and one start.
        QCOMPARE(m_left.calls.size() + m_right.calls.size() + m_both.calls.size(), 2);
        // The side text derived from the same zones must name the channel that actually played.
        QCOMPARE(CellText::zonesInWords(CellText::playedZones(zones)), side);
    }

    // Count 3: the scheduled start sets 2 replays; each poll that finds the file ended
    // plays it again, then the channel stays silent.
    void replaysWhileCounterLasts() {
        PlaybackChannel &channel = m_channels->left();
        channel.SetRepeats(2);
        channel.StartFile(u"/a.mp3"_s);
        m_left.take();

        // While the player has not finished, the poll neither replays nor uses up the counter.
        m_channels->ReplayTick();  // still playing
        QCOMPARE(m_left.take(), QStringList());
        for (int replay = 0; replay < 2; ++replay) {
            m_left.finish();
            m_channels->ReplayTick();
            QCOMPARE(m_left.take(), QStringList{u"replay"_s});
        }
        // Two replays took the counter from 2 to 0; the next finish is left alone.
        QCOMPARE(channel.repeatsLeft(), 0);
        m_left.finish();
        m_channels->ReplayTick();
        QCOMPARE(m_left.take(), QStringList());
    }

    // A preview leaves the counter alone, so a counter still positive replays the preview.
    void previewOnCountingChannelIsReplayed() {
        PlaybackChannel &channel = m_channels->both();
        channel.SetRepeats(1);
        channel.StartFile(u"/scheduled.mp3"_s);
        // StartFile without SetRepeats keeps the count from the scheduled start.
        channel.StartFile(u"/preview.mp3"_s);
        QCOMPARE(channel.repeatsLeft(), 1);
        m_both.finish();
        m_channels->ReplayTick();
        QCOMPARE(m_both.calls.last(), u"replay"_s);
        // The replay repeats whatever file was started last, here the preview.
        QCOMPARE(m_both.file, u"/preview.mp3"_s);
    }

    void haltAndStopAllEndReplays() {
        m_channels->left().SetRepeats(5);
        m_channels->left().StartFile(u"/a.mp3"_s);
        m_channels->right().SetRepeats(9998);
        m_channels->right().StartFile(u"/b.mp3"_s);
        // Halt stops the player and drops the remaining five replays to zero.
        m_channels->left().Halt();
        QCOMPARE(m_left.calls.last(), u"stop"_s);
        QCOMPARE(m_channels->left().repeatsLeft(), 0);

        m_channels->StopAll();
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) {
            QCOMPARE(player->calls.last(), u"stop"_s);
            QVERIFY(player->isStopped());
        }
        // After StopAll a poll finds the right player stopped but replays nothing: its counter of
        // 9998 is already zero.
        m_channels->ReplayTick();
        QCOMPARE(m_right.calls.last(), u"stop"_s);
        QCOMPARE(m_channels->right().repeatsLeft(), 0);
    }

private:
    FakePlayer m_left, m_right, m_both;
    std::optional<PlaybackChannels> m_channels;
};

QTEST_GUILESS_MAIN(TestPlaybackChannel)
#include "tst_playbackchannel.moc"
