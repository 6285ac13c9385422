#pragma once

#include <QList>
#include <QString>

/// How the speech engine's voices are named, ordered and paced for the panel.
namespace Voices {

struct Voice {
    /// The engine's own name, such as "Chinese_(Mandarin,_latin_as_English)".
    QString engineName;
    /// The main language, such as "cmn".
    QString language;
};

/// The engine's name with blanks for underscores.
QString readableName(const QString &engineName);

/// The name shown in the voice list: its language in Chinese, with the variant where one
/// language has several voices ("普通话", "英语（美国）", "法语（比利时）"). A language not
/// known here (a voice added by a newer espeak-ng) shows the engine's readable name.
QString shownName(const Voice &voice);

/// Mandarin first, so that a fresh start reads Chinese; then the other Chinese voices; then
/// the rest in the engine's order. Voices whose shown names repeat are listed once: the first.
QList<Voice> panelOrder(const QList<Voice> &voices);

inline constexpr int kNormalWordsPerMinute = 175;
inline constexpr int kFastestWordsPerMinute = 450;

/// Rate positions 0 to 10 spread evenly from the normal rate to the fastest usable one;
/// positions outside are held to the ends.
int wordsPerMinute(int ratePosition);

}  // namespace Voices
