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

/// True for the language and its variants: "en" for "en-us", not for "eo".
bool isVariantOf(const QString &language, const QString &base) {
    return language == base || language.startsWith(base + u'-');
}

int rank(const QString &language) {
    if (language == u"cmn"_s) return 0;
    static const QStringList kChinese = {u"cmn"_s, u"yue"_s, u"zh"_s, u"hak"_s, u"nan"_s};
    for (const QString &prefix : kChinese) {
        if (isVariantOf(language, prefix)) return 1;
    }
    return 2;
}

struct LanguageName {
    QString base;
    QString chinese;
};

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

QString shownName(const Voice &voice) {
    // The first base the language is a variant of names it: the narrower ones come first.
    static const QList<LanguageName> kNames = {
        {u"cmn"_s, u"普通话"_s},
        {u"zh-cmn"_s, u"普通话"_s},
        {u"yue"_s, u"粤语"_s},
        {u"zh-yue"_s, u"粤语"_s},
        {u"hak"_s, u"客家话"_s},
        {u"zh-hak"_s, u"客家话"_s},
        {u"nan"_s, u"闽南语"_s},
        {u"zh-nan"_s, u"闽南语"_s},
        {u"zh"_s, u"中文"_s},
        {u"en-us"_s, u"英语（美国）"_s},
        {u"en-gb-scotland"_s, u"英语（苏格兰）"_s},
        {u"en-gb"_s, u"英语（英国）"_s},
        {u"en-029"_s, u"英语（加勒比）"_s},
        {u"en"_s, u"英语"_s},
    };
    const QString name = readableName(voice.engineName);
    const QString language = voice.language.toLower();
    for (const LanguageName &entry : kNames) {
        if (isVariantOf(language, entry.base)) return entry.chinese + u" — "_s + name;
    }
    return name;
}

int wordsPerMinute(int ratePosition) {
    const int position = std::clamp(ratePosition, 0, 10);
    return kNormalWordsPerMinute +
           (position * (kFastestWordsPerMinute - kNormalWordsPerMinute) + 5) / 10;
}

}  // namespace Voices
