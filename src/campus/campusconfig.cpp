/*
 * Reads and validates the campus connection file, a JSON object tagged with a format and a
 * version, into a CampusConfig. read loads campus.json from a folder through SafeFile with a byte
 * limit and hands the bytes to decode. decode checks the fields in a fixed order and returns
 * Rejected with a reason in Chinese at the first bad one. connectionProblems is called on a
 * decoded config. It checks the named files on disk and the settings against each other,
 * collecting every problem instead of stopping at the first. Relative file paths are resolved
 * against the folder the file came from.
 */
#include "campusconfig.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <optional>

#include "files/safefile.h"
#include "schedule/jsontext.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kFormat = u"quillmere-campus";
constexpr int kVersion = 1;

bool isName(const QString &text) {
    // Anchored to the whole text: 1 to 64 ASCII letters, digits, underscores or hyphens, so "a.b"
    // or a 65-character name fails.
    static const QRegularExpression kName(u"^[A-Za-z0-9_-]{1,64}$"_s);
    return kName.match(text).hasMatch();
}

// What the object holds under `key` as text: nothing when it is absent; a problem when it is
// there but no text.
struct TextField {
    std::optional<QString> text;
    QString problem;
};

TextField textField(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    // Absent and JSON null both mean "not given", so an optional key may be written as null.
    if (value.isUndefined() || value.isNull()) return {};
    // A number or boolean is reported as a problem, not turned into text.
    if (!value.isString()) return {std::nullopt, u"“%1”应为文字"_s.arg(key)};
    return {value.toString(), {}};
}

CampusConfig::ReadResult rejected(const QString &detail) {
    CampusConfig::ReadResult result;
    result.status = CampusConfig::ReadResult::Status::Rejected;
    result.detail = detail;
    return result;
}

// The broker's address, or why it is none.
QString readBroker(const QString &text, CampusConfig &config) {
    // StrictMode reports malformed input as invalid instead of repairing it, and the isValid check
    // below then refuses it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != u"mqtt"_s && scheme != u"mqtts"_s)) {
        return u"“broker”应写作 mqtt://主机:端口 或 mqtts://主机:端口，而不是“%1”"_s.arg(text);
    }
    if (url.host().isEmpty()) return u"“broker”没有主机名：“%1”"_s.arg(text);
    if (!url.path().isEmpty() && url.path() != u"/"_s) {
        return u"“broker”只写主机和端口，不带路径：“%1”"_s.arg(text);
    }
    if (!url.userName().isEmpty() || !url.password().isEmpty()) {
        return u"“broker”里不写用户名和密码，请用“user”和“passwordFile”"_s;
    }
    config.tls = scheme == u"mqtts"_s;
    config.host = url.host();
    config.port = url.port(config.tls ? 8883 : 1883);
    if (config.port < 1 || config.port > 65535) return u"“broker”的端口不对：“%1”"_s.arg(text);
    return {};
}

QString inFolder(const QString &folder, const QString &path) {
    // An absolute path is kept as given. A relative one is joined to the folder and cleaned, so
    // "certs/../ca.pem" under /etc/q becomes /etc/q/ca.pem.
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

// Why a file the campus names cannot serve: missing, no regular file, unreadable, or (for a
// secret) readable by others than its owner.
QString fileProblem(const QString &key, const QString &path, bool secret) {
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes and the mode checked is the
    // target's.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return u"“%1”指的文件不存在：%2"_s.arg(key, path);
    }
    if (!S_ISREG(status.st_mode)) return u"“%1”指的不是普通文件：%2"_s.arg(key, path);
    // Any group or other read or write bit refuses a secret file. The mode is shown in octal
    // padded to four digits, so mode 644 reads "0644".
    if (secret && (status.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
        return u"“%1”的文件 %2 其他用户也能读写（权限 %3），不予使用；请执行 chmod 600 %2"_s.arg(
            key, path, QString::number(status.st_mode & 0777, 8).rightJustified(4, u'0'));
    }
    QFile file(path);
    // Opening proves this process can read the file. QFile closes it when it goes out of scope.
    if (!file.open(QIODevice::ReadOnly)) {
        return u"“%1”的文件无法读取：%2（%3）"_s.arg(key, path, file.errorString());
    }
    return {};
}

}  // namespace

QString CampusConfig::fileName() { return u"campus.json"_s; }

bool CampusConfig::looksLikeCampus(const QByteArray &bytes) {
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Only the format tag is looked at; the version and fields are left to decode.
    return document.isObject() && document.object().value(u"format"_s).toString() == kFormat;
}

CampusConfig::ReadResult CampusConfig::decode(const QByteArray &bytes, const QString &folder) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) return rejected(jsonProblem(error));
    if (!document.isObject()) return rejected(u"不是 JSON 对象"_s);
    const QJsonObject object = document.object();
    if (object.value(u"format"_s).toString() != kFormat) {
        return rejected(u"不是校园配置文件（“format”应为“quillmere-campus”）"_s);
    }
    // toInt(-1) turns a missing or non-numeric version, such as the string "1", into -1, which is
    // refused.
    if (object.value(u"version"_s).toInt(-1) != kVersion) {
        return rejected(u"版本不对：只认“version”: 1"_s);
    }

    ReadResult result;
    result.status = ReadResult::Status::Loaded;
    CampusConfig &config = result.config;
    const TextField broker = textField(object, u"broker"_s);
    if (!broker.problem.isEmpty()) return rejected(broker.problem);
    if (!broker.text) return rejected(u"缺少“broker”：代理的地址"_s);
    if (const QString problem = readBroker(*broker.text, config); !problem.isEmpty()) {
        return rejected(problem);
    }

    // site and player must be present and follow may be absent, leaving the config's value as it
    // was. Every value given must pass isName.
    for (const auto &[key, target, required] :
         {std::tuple{u"site"_s, &config.site, true}, std::tuple{u"player"_s, &config.player, true},
          std::tuple{u"follow"_s, &config.follow, false}}) {
        const TextField field = textField(object, key);
        if (!field.problem.isEmpty()) return rejected(field.problem);
        if (!field.text) {
            if (required) return rejected(u"缺少“%1”"_s.arg(key));
            continue;
        }
        if (!isName(*field.text)) {
            return rejected(
                u"“%1”只能用字母、数字、- 和 _（最多 64 个）：“%2”"_s.arg(key, *field.text));
        }
        // quillmere/v1/<site>/schedules/<name> is where the office publishes schedules.
        if (key == u"player"_s && *field.text == u"schedules"_s) {
            return rejected(u"“player”不能叫“schedules”：那是校园发布日程的位置"_s);
        }
        *target = *field.text;
    }

    const QJsonValue keepalive = object.value(u"keepalive"_s);
    if (!keepalive.isUndefined() && !keepalive.isNull()) {
        // JSON numbers arrive as doubles, and the round trip through int refuses fractions. 30
        // passes, while 30.5, 4 and 3601 fail.
        const double seconds = keepalive.toDouble(-1);
        if (!keepalive.isDouble() || seconds != double(int(seconds)) || seconds < 5 ||
            seconds > 3600) {
            return rejected(u"“keepalive”应为 5 到 3600 之间的整秒数"_s);
        }
        config.keepaliveSeconds = int(seconds);
    }

    for (const auto &[key, target] :
         {std::pair{u"ca"_s, &config.caFile}, std::pair{u"cert"_s, &config.certFile},
          std::pair{u"key"_s, &config.keyFile},
          std::pair{u"passwordFile"_s, &config.passwordFile}}) {
        const TextField field = textField(object, key);
        if (!field.problem.isEmpty()) return rejected(field.problem);
        // An empty string counts as not given and leaves the path unset; anything else is resolved
        // against the folder.
        if (field.text && !field.text->isEmpty()) *target = inFolder(folder, *field.text);
    }
    const TextField user = textField(object, u"user"_s);
    if (!user.problem.isEmpty()) return rejected(user.problem);
    config.user = user.text.value_or(QString());

    const QJsonValue insecure = object.value(u"insecure"_s);
    if (!insecure.isUndefined() && !insecure.isNull()) {
        // A quoted "true" is refused; only a JSON boolean is accepted.
        if (!insecure.isBool()) return rejected(u"“insecure”应为 true 或 false"_s);
        config.insecure = insecure.toBool();
    }
    return result;
}

CampusConfig::ReadResult CampusConfig::read(const QString &folder) {
    const SafeFile::ReadResult file = SafeFile::read(folder + u'/' + fileName(), kMaxFileBytes);
    // A missing file is not a rejection: a default ReadResult is returned.
    if (file.status == SafeFile::ReadResult::Status::Missing) return {};
    if (file.status != SafeFile::ReadResult::Status::Loaded) return rejected(file.reason);
    return decode(file.bytes, folder);
}

bool CampusConfig::brokerIsLocal() const {
    // The IPv4 pattern takes any four dotted groups of one to three digits that start with 127.
    static const QRegularExpression kLoopbackV4(u"^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"_s);
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || host == u"::1"_s ||
           kLoopbackV4.match(host).hasMatch();
}

QStringList CampusConfig::connectionProblems() const {
    QStringList problems;
    // Unencrypted MQTT is allowed without "insecure" only to a loopback host.
    if (!tls && !brokerIsLocal() && !insecure) {
        problems.append(
            u"连接 %1 不加密：其他机器上的代理请用 mqtts://；确要不加密，须写明 \"insecure\": true"_s
                .arg(host));
    }
    // The CA file is checked only when TLS is on.
    if (tls && !caFile.isEmpty()) {
        if (const QString problem = fileProblem(u"ca"_s, caFile, false); !problem.isEmpty()) {
            problems.append(problem);
        }
    }
    // Each of cert and key needs the other. Whichever is given is also checked on disk below.
    if (certFile.isEmpty() != keyFile.isEmpty()) {
        problems.append(u"“cert”和“key”要一起写：客户端证书和它的私钥"_s);
    }
    if (!certFile.isEmpty()) {
        if (const QString problem = fileProblem(u"cert"_s, certFile, false); !problem.isEmpty()) {
            problems.append(problem);
        }
    }
    if (!keyFile.isEmpty()) {
        // The private key is checked as a secret, so loose permissions refuse it.
        if (const QString problem = fileProblem(u"key"_s, keyFile, true); !problem.isEmpty()) {
            problems.append(problem);
        }
    }
    if (!passwordFile.isEmpty()) {
        if (const QString problem = fileProblem(u"passwordFile"_s, passwordFile, true);
            !problem.isEmpty()) {
            problems.append(problem);
        }
        // A password file without a user is reported even when the file itself is fine.
        if (user.isEmpty()) problems.append(u"写了“passwordFile”，却没有“user”"_s);
    }
    return problems;
}
