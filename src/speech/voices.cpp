#include "voices.h"

#include <QSet>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace Voices {

QString readableName(const QString &engineName) {
    QString name = engineName;
    return name.replace(u'_', u' ');
}

namespace {

int rank(const QString &language) {
    if (language == u"cmn"_s) return 0;
    static const QStringList kChinese = {u"cmn"_s, u"yue"_s, u"zh"_s, u"hak"_s, u"nan"_s};
    for (const QString &prefix : kChinese) {
        if (language == prefix || language.startsWith(prefix + u'-')) return 1;
    }
    return 2;
}

}  // namespace

QList<Voice> panelOrder(const QList<Voice> &voices) {
    QList<Voice> ordered;
    QSet<QString> seen;
    for (const Voice &voice : voices) {
        if (seen.contains(readableName(voice.engineName))) continue;
        seen.insert(readableName(voice.engineName));
        ordered.append(voice);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Voice &a, const Voice &b) {
        return rank(a.language) < rank(b.language);
    });
    return ordered;
}

int wordsPerMinute(int ratePosition) {
    const int position = std::clamp(ratePosition, 0, 10);
    return kNormalWordsPerMinute +
           (position * (kFastestWordsPerMinute - kNormalWordsPerMinute) + 5) / 10;
}

}  // namespace Voices
