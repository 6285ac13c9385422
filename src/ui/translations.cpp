#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcTranslations, "quillmere.ui.translations")

namespace {

// Qt 6 names a file's kind in the file dialog ("Folder") under a context of its own, which the
// catalog of Qt 6.4 does not have yet; it has the same texts under the file dialog's context,
// where Qt 5 looked for them. Asked first, this answers that context from there, and leaves
// every other text to the catalog.
class FileKindTexts : public QTranslator {
public:
    FileKindTexts(const QTranslator &catalog, QObject *parent)
        : QTranslator(parent), m_catalog(catalog) {}

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        return m_catalog.translate("QFileDialog", sourceText, disambiguation, n);
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator &m_catalog;
};

}  // namespace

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
    if (!QCoreApplication::installTranslator(translator)) return false;
    return QCoreApplication::installTranslator(new FileKindTexts(*translator, &app));
}
