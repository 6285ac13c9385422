/*
 * Turns Qt's JSON parse failures into Chinese texts for the operator and checks the head of one of
 * the program's own files. readJsonFile drops a leading byte-order mark, parses, then checks in
 * turn the "format" field, the "version" range and that the version is no newer than the reader's.
 * Each failure returns an empty root with a problem text, and success returns the root with an
 * empty problem. isWholeNumberIn is the integer test the version check uses.
 */
#include "jsontext.h"

#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

// One fixed Chinese text per Qt parse error; NoError gives an empty string.
QString reasonOf(QJsonParseError::ParseError error) {
    switch (error) {
        case QJsonParseError::NoError:
            return {};
        case QJsonParseError::UnterminatedObject:
            return u"对象没有结束，缺少 }"_s;
        case QJsonParseError::MissingNameSeparator:
            return u"名称后面缺少冒号"_s;
        case QJsonParseError::UnterminatedArray:
            return u"数组没有结束，缺少 ]"_s;
        case QJsonParseError::MissingValueSeparator:
            return u"两个值之间缺少逗号"_s;
        case QJsonParseError::IllegalValue:
            return u"不是有效的值"_s;
        case QJsonParseError::TerminationByNumber:
            return u"文本在数字处意外结束"_s;
        case QJsonParseError::IllegalNumber:
            return u"不是有效的数字"_s;
        case QJsonParseError::IllegalEscapeSequence:
            return u"无效的转义序列"_s;
        case QJsonParseError::IllegalUTF8String:
            return u"不是有效的 UTF-8 文字"_s;
        case QJsonParseError::UnterminatedString:
            return u"字符串没有结束，缺少引号"_s;
        case QJsonParseError::MissingObject:
            return u"应当是一个对象"_s;
        case QJsonParseError::DeepNesting:
            return u"嵌套层数太多"_s;
        case QJsonParseError::DocumentTooLarge:
            return u"文件太大"_s;
        case QJsonParseError::GarbageAtEnd:
            return u"结尾有多余的内容"_s;
    }
    // Reached only by a value the switch does not name, which is shown by its number.
    return u"无法解析（错误 %1）"_s.arg(int(error));
}

}  // namespace

QString jsonProblem(const QJsonParseError &error) {
    // Qt's offset counts from 0, so a parser stopping at the first byte (offset 0) reports byte 1.
    return u"不是有效的 JSON 文本（第 %1 个字节处：%2）"_s.arg(error.offset + 1)
        .arg(reasonOf(error.error));
}

bool isWholeNumberIn(const QJsonValue &value, int low, int high) {
    // 3.0 in 1 to 7 passes; 2.5 fails because its double and int readings differ; 0.0 passes this
    // test but then fails a low of 1.
    return value.isDouble() && value.toDouble() == value.toInt() && value.toInt() >= low &&
           value.toInt() <= high;
}

JsonFile readJsonFile(const QByteArray &bytes, const QString &kind, const QString &format,
                      int version) {
    // The three bytes are cut before parsing, so a reported offset counts from the byte after
    // them.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) return {{}, jsonProblem(parseError)};
    const QJsonObject root = document.object();
    // object() of a top-level array is empty, so its "format" is missing as well, and both cases
    // give the one message.
    if (!document.isObject() || root.value(u"format"_s).toString() != format) {
        return {{}, u"不是 Quillmere %1文件（缺少 \"format\": \"%2\"）"_s.arg(kind, format)};
    }
    // 0, negatives, 1.5, strings and values over a million all give this same message.
    if (!isWholeNumberIn(root.value(u"version"_s), 1, 1'000'000)) {
        return {{}, u"文件的 \"version\" 不是正整数"_s};
    }
    // Versions up to this program's own pass: a version-2 file read with `version` 1 is refused,
    // and a version-1 file read with 2 is accepted.
    if (root.value(u"version"_s).toInt() > version) {
        return {{},
                u"文件版本为 %1，由更新的程序写成；本程序只能读取版本 %2"_s
                    .arg(root.value(u"version"_s).toInt())
                    .arg(version)};
    }
    return {root, {}};
}
