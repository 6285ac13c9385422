#include <QApplication>
#include <QImage>
#include <QTest>

#include "ui/clocklabel.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Where the label drew in red, and how many red pixels there are.
struct Ink {
    QRect box;
    int pixels = 0;
};

Ink redInk(QLabel &label) {
    const QImage image = label.grab().toImage();
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 150 && pixel.green() < 100) {
                ink.box |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
        }
    }
    return ink;
}

void style(QLabel &label, int pixelSize) {
    label.resize(224, 48);
    label.setAlignment(Qt::AlignCenter);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(pixelSize);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label.setPalette(palette);
}

}  // namespace

// The clock draws from pictures of its characters; it must look like the label it replaces and
// follow its text, font and colour.
class TestClockLabel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void looksLikeAPlainLabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("morning") << u"08:00:00"_s << 37;
        QTest::newRow("evening, smaller") << u"19:44:19"_s << 24;
    }
    void looksLikeAPlainLabel() {
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QLabel plain(text);
        ClockLabel clock(u"00:00:00"_s);
        style(plain, pixelSize);
        style(clock, pixelSize);
        clock.setText(text);
        const Ink expected = redInk(plain);
        const Ink drawn = redInk(clock);
        QVERIFY(!expected.box.isEmpty());
        // Whole pixels per character instead of the text's own positioning: within a pixel or
        // two at each edge.
        for (const auto &[got, want] : {std::pair{drawn.box.left(), expected.box.left()},
                                        std::pair{drawn.box.right(), expected.box.right()},
                                        std::pair{drawn.box.top(), expected.box.top()},
                                        std::pair{drawn.box.bottom(), expected.box.bottom()}}) {
            QVERIFY2(std::abs(got - want) <= 2, qPrintable(u"%1 vs %2"_s.arg(got).arg(want)));
        }
        QVERIFY(std::abs(drawn.pixels - expected.pixels) < expected.pixels / 10);
    }

    void followsFontAndColour() {
        ClockLabel clock(u"12:34:56"_s);
        style(clock, 24);
        const Ink small = redInk(clock);
        style(clock, 37);
        QVERIFY(redInk(clock).box.width() > small.box.width() * 5 / 4);
        QPalette palette = clock.palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        clock.setPalette(palette);
        QCOMPARE(redInk(clock).pixels, 0);
    }
};

QTEST_MAIN(TestClockLabel)
#include "tst_clocklabel.moc"
