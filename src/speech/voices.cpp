/*
 * Names, orders and paces espeak-ng voices for the speech panel. shownName looks up the voice's
 * lower-cased language in a fixed table of Chinese names. It drops the last hyphenated part until
 * one matches, and otherwise uses the engine name with underscores turned into blanks. panelOrder
 * keeps only the first voice for each shown name, then sorts them stably by rank: Mandarin first,
 * other Chinese codes next, the rest in engine order. wordsPerMinute maps the panel's 0 to 10
 * slider onto the range from the normal to the fastest word rate.
 */
#include "voices.h"

#include <QHash>
#include <QSet>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace Voices {

QString readableName(const QString &engineName) {
    // QString::replace works in place, so the const argument is copied first;
    // "Chinese_(Mandarin,_latin_as_English)" becomes "Chinese (Mandarin, latin as English)".
    QString name = engineName;
    return name.replace(u'_', u' ');
}

namespace {

/// True for the language and its variants: "en" for "en-us", not for "eo".
bool isVariantOf(const QString &language, const QString &base) {
    return language == base || language.startsWith(base + u'-');
}

// Sort key for panelOrder: 0 only for the exact code "cmn", 1 for any variant of a Chinese code
// ("cmn-latn-pinyin", "zh-yue", "hak"), 2 for everything else. The match is case-sensitive, unlike
// shownName's lookup, which lowers the code first.
int rank(const QString &language) {
    if (language == u"cmn"_s) return 0;
    static const QStringList kChinese = {u"cmn"_s, u"yue"_s, u"zh"_s, u"hak"_s, u"nan"_s};
    for (const QString &prefix : kChinese) {
        if (isVariantOf(language, prefix)) return 1;
    }
    return 2;
}

/// The languages of espeak-ng's voices, by their codes in lower case, named in Chinese; where
/// the engine has several voices of one language, the variant that tells them apart.
const QHash<QString, QString> &chineseNames() {
    // Keys must be lower case because shownName lowers the language before each lookup; the table
    // is built once, on the first call.
    static const QHash<QString, QString> kNames = {
        {u"cmn"_s, u"普通话"_s},
        {u"cmn-latn-pinyin"_s, u"普通话（拉丁字母按拼音读）"_s},
        {u"zh-cmn"_s, u"普通话"_s},
        {u"yue"_s, u"粤语"_s},
        {u"zh-yue"_s, u"粤语"_s},
        {u"hak"_s, u"客家话"_s},
        {u"zh-hak"_s, u"客家话"_s},
        {u"nan"_s, u"闽南语"_s},
        {u"zh-nan"_s, u"闽南语"_s},
        {u"zh"_s, u"中文"_s},
        {u"en"_s, u"英语"_s},
        {u"en-029"_s, u"英语（加勒比）"_s},
        {u"en-gb"_s, u"英语（英国）"_s},
        {u"en-gb-scotland"_s, u"英语（苏格兰）"_s},
        {u"en-gb-x-gbclan"_s, u"英语（兰开斯特）"_s},
        {u"en-gb-x-gbcwmd"_s, u"英语（西米德兰兹）"_s},
        {u"en-gb-x-rp"_s, u"英语（标准英音）"_s},
        {u"en-us"_s, u"英语（美国）"_s},
        {u"en-us-nyc"_s, u"英语（美国纽约）"_s},
        {u"af"_s, u"南非荷兰语"_s},
        {u"am"_s, u"阿姆哈拉语"_s},
        {u"an"_s, u"阿拉贡语"_s},
        {u"ar"_s, u"阿拉伯语"_s},
        {u"as"_s, u"阿萨姆语"_s},
        {u"az"_s, u"阿塞拜疆语"_s},
        {u"ba"_s, u"巴什基尔语"_s},
        {u"be"_s, u"白俄罗斯语"_s},
        {u"bg"_s, u"保加利亚语"_s},
        {u"bn"_s, u"孟加拉语"_s},
        {u"bpy"_s, u"比什努普里亚曼尼普尔语"_s},
        {u"bs"_s, u"波斯尼亚语"_s},
        {u"ca"_s, u"加泰罗尼亚语"_s},
        {u"chr"_s, u"切罗基语"_s},
        {u"cs"_s, u"捷克语"_s},
        {u"cv"_s, u"楚瓦什语"_s},
        {u"cy"_s, u"威尔士语"_s},
        {u"da"_s, u"丹麦语"_s},
        {u"de"_s, u"德语"_s},
        {u"el"_s, u"希腊语"_s},
        {u"eo"_s, u"世界语"_s},
        {u"es"_s, u"西班牙语"_s},
        {u"es-419"_s, u"西班牙语（拉丁美洲）"_s},
        {u"et"_s, u"爱沙尼亚语"_s},
        {u"eu"_s, u"巴斯克语"_s},
        {u"fa"_s, u"波斯语"_s},
        {u"fa-latn"_s, u"波斯语（拉丁字母）"_s},
        {u"fi"_s, u"芬兰语"_s},
        {u"fr"_s, u"法语"_s},
        {u"fr-be"_s, u"法语（比利时）"_s},
        {u"fr-ch"_s, u"法语（瑞士）"_s},
        {u"fr-fr"_s, u"法语（法国）"_s},
        {u"ga"_s, u"爱尔兰语"_s},
        {u"gd"_s, u"苏格兰盖尔语"_s},
        {u"gn"_s, u"瓜拉尼语"_s},
        {u"grc"_s, u"古希腊语"_s},
        {u"gu"_s, u"古吉拉特语"_s},
        {u"haw"_s, u"夏威夷语"_s},
        {u"he"_s, u"希伯来语"_s},
        {u"hi"_s, u"印地语"_s},
        {u"hr"_s, u"克罗地亚语"_s},
        {u"ht"_s, u"海地克里奥尔语"_s},
        {u"hu"_s, u"匈牙利语"_s},
        {u"hy"_s, u"亚美尼亚语（东部）"_s},
        {u"hyw"_s, u"亚美尼亚语（西部）"_s},
        {u"ia"_s, u"国际语"_s},
        {u"id"_s, u"印度尼西亚语"_s},
        {u"io"_s, u"伊多语"_s},
        {u"is"_s, u"冰岛语"_s},
        {u"it"_s, u"意大利语"_s},
        {u"ja"_s, u"日语"_s},
        {u"jbo"_s, u"逻辑语"_s},
        {u"ka"_s, u"格鲁吉亚语"_s},
        {u"kk"_s, u"哈萨克语"_s},
        {u"kl"_s, u"格陵兰语"_s},
        {u"kn"_s, u"卡纳达语"_s},
        {u"ko"_s, u"韩语"_s},
        {u"kok"_s, u"孔卡尼语"_s},
        {u"ku"_s, u"库尔德语"_s},
        {u"ky"_s, u"吉尔吉斯语"_s},
        {u"la"_s, u"拉丁语"_s},
        {u"lb"_s, u"卢森堡语"_s},
        {u"lfn"_s, u"新共同语"_s},
        {u"lt"_s, u"立陶宛语"_s},
        {u"ltg"_s, u"拉特加莱语"_s},
        {u"lv"_s, u"拉脱维亚语"_s},
        {u"mi"_s, u"毛利语"_s},
        {u"mk"_s, u"马其顿语"_s},
        {u"ml"_s, u"马拉雅拉姆语"_s},
        {u"mr"_s, u"马拉地语"_s},
        {u"ms"_s, u"马来语"_s},
        {u"mt"_s, u"马耳他语"_s},
        {u"my"_s, u"缅甸语"_s},
        {u"nb"_s, u"书面挪威语"_s},
        {u"nci"_s, u"古典纳瓦特尔语"_s},
        {u"ne"_s, u"尼泊尔语"_s},
        {u"nl"_s, u"荷兰语"_s},
        {u"nog"_s, u"诺盖语"_s},
        {u"om"_s, u"奥罗莫语"_s},
        {u"or"_s, u"奥里亚语"_s},
        {u"pa"_s, u"旁遮普语"_s},
        {u"pap"_s, u"帕皮阿门托语"_s},
        {u"piqd"_s, u"克林贡语"_s},
        {u"pl"_s, u"波兰语"_s},
        {u"pt"_s, u"葡萄牙语（葡萄牙）"_s},
        {u"pt-br"_s, u"葡萄牙语（巴西）"_s},
        {u"py"_s, u"皮亚什语"_s},
        {u"qdb"_s, u"贝尔特语"_s},
        {u"qu"_s, u"克丘亚语"_s},
        {u"quc"_s, u"基切语"_s},
        {u"qya"_s, u"昆雅语"_s},
        {u"ro"_s, u"罗马尼亚语"_s},
        {u"ru"_s, u"俄语"_s},
        {u"ru-lv"_s, u"俄语（拉脱维亚）"_s},
        {u"sd"_s, u"信德语"_s},
        {u"shn"_s, u"掸语"_s},
        {u"si"_s, u"僧伽罗语"_s},
        {u"sjn"_s, u"辛达林语"_s},
        {u"sk"_s, u"斯洛伐克语"_s},
        {u"sl"_s, u"斯洛文尼亚语"_s},
        {u"smj"_s, u"吕勒萨米语"_s},
        {u"sq"_s, u"阿尔巴尼亚语"_s},
        {u"sr"_s, u"塞尔维亚语"_s},
        {u"sv"_s, u"瑞典语"_s},
        {u"sw"_s, u"斯瓦希里语"_s},
        {u"ta"_s, u"泰米尔语"_s},
        {u"te"_s, u"泰卢固语"_s},
        {u"th"_s, u"泰语"_s},
        {u"tk"_s, u"土库曼语"_s},
        {u"tn"_s, u"茨瓦纳语"_s},
        {u"tr"_s, u"土耳其语"_s},
        {u"tt"_s, u"鞑靼语"_s},
        {u"ug"_s, u"维吾尔语"_s},
        {u"uk"_s, u"乌克兰语"_s},
        {u"ur"_s, u"乌尔都语"_s},
        {u"uz"_s, u"乌兹别克语"_s},
        {u"vi"_s, u"越南语（北部）"_s},
        {u"vi-vn-x-central"_s, u"越南语（中部）"_s},
        {u"vi-vn-x-south"_s, u"越南语（南部）"_s},
    };
    return kNames;
}

}  // namespace

// Duplicates are dropped before sorting, so the voice kept for a repeated shown name is the first
// in the engine's list. If "zh-cmn" came before "cmn", both named "普通话", the "zh-cmn" voice is
// kept, and it ranks 1, not 0.
QList<Voice> panelOrder(const QList<Voice> &voices) {
    QList<Voice> ordered;
    QSet<QString> seen;
    for (const Voice &voice : voices) {
        const QString shown = shownName(voice);
        if (seen.contains(shown)) continue;
        seen.insert(shown);
        ordered.append(voice);
    }
    // stable_sort keeps the engine's order within each rank, so all rank-2 voices stay exactly as
    // the engine listed them.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Voice &a, const Voice &b) {
        return rank(a.language) < rank(b.language);
    });
    return ordered;
}

QString shownName(const Voice &voice) {
    // The language itself, or the nearest one it is a variant of: "zh-tw" is named as "zh".
    QString language = voice.language.toLower();
    while (!language.isEmpty()) {
        const auto found = chineseNames().constFind(language);
        if (found != chineseNames().constEnd()) return *found;
        // Each pass drops the last hyphenated part: "en-gb-x-foo" tries "en-gb-x", then "en-gb",
        // which matches. With no hyphen left, lastIndexOf gives -1, clamped to 0, so the string
        // empties and the loop ends.
        language.truncate(std::max<qsizetype>(language.lastIndexOf(u'-'), 0));
    }
    // Reached when no prefix of the language is in the table, and also for an empty language.
    return readableName(voice.engineName);
}

int wordsPerMinute(int ratePosition) {
    // Example: position 3 gives 175 + (3 × 275 + 5) / 10 = 175 + 83 = 258. The +5 rounds to the
    // nearest value, and position 10 lands exactly on 450.
    const int position = std::clamp(ratePosition, 0, 10);
    return kNormalWordsPerMinute +
           (position * (kFastestWordsPerMinute - kNormalWordsPerMinute) + 5) / 10;
}

}  // namespace Voices
