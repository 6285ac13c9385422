#include "buildinfo.h"

// Generated at each build (buildstamp.cmake), in the build folder.
#include "buildstamp.h"

using namespace Qt::Literals::StringLiterals;

namespace BuildInfo {

QString version() { return QStringLiteral(QUILLMERE_BUILD_VERSION); }

QString date() { return QStringLiteral(QUILLMERE_BUILD_DATE); }

QString versionLine(const QString &productName) {
    return u"%1 %2（%3 构建）"_s.arg(productName, version(), date());
}

}  // namespace BuildInfo
