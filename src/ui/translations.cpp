#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcTranslations, "quillmere.ui.translations")

bool installChineseTranslations(QCoreApplication &app) {
    // The play log's calendar takes its month and day names from the default locale, not from
    // any catalog: without this they follow the machine's language while all around is Chinese.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));

    // qtbase covers every Qt module the programs use (Core, Gui, Widgets, Network); Qt Svg
    // shows no text.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    if (!translator->load(u"qtbase_zh_CN"_s, folder)) {
        qCWarning(lcTranslations) << "Qt's Chinese texts not found in" << folder
                                  << "(Debian package qt6-translations-l10n); Qt's dialogs stay "
                                     "English";
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
