/*
 * Turns failures of schedule, template and calendar files into operator messages and hands them to
 * OperatorDialogs. Failures that must be acted on open a modal error, the replaced-file question
 * opens a confirmation, and ongoing problems go into the per-file problem box, keyed by path.
 */
#include "filereports.h"

#include "editing/operatordialogs.h"

using namespace Qt::Literals::StringLiterals;

namespace FileReports {

void reportLoadFailure(OperatorDialogs &dialogs, QWidget *parent,
                       const TemplateStore::Failure &failure) {
    dialogs.reportError(
        parent, u"读取失败"_s,
        u"无法读取日程文件：\n%1\n\n原因：%2\n\n表格保持原样，这个文件没有被改动。"_s.arg(
            failure.path, failure.reason));
}

void reportSaveFailures(OperatorDialogs &dialogs, QWidget *parent,
                        const QList<TemplateStore::Failure> &failures, const QString &saveButton) {
    // With no failures nothing is shown. Otherwise one dialog lists every failed path with its
    // reason and names saveButton, so the operator knows which button retries.
    if (failures.isEmpty()) return;
    QString text = u"下列日程文件没有保存成功：\n"_s;
    for (const TemplateStore::Failure &failure : failures) {
        text += u"\n%1\n原因：%2\n"_s.arg(failure.path, failure.reason);
    }
    text += u"\n表格里的日程没有丢失。请排除问题后再按“%1”。"_s.arg(saveButton);
    dialogs.reportError(parent, u"保存失败"_s, text);
}

void reportKeptDamaged(OperatorDialogs &dialogs, QWidget *parent, const QStringList &kept) {
    // An empty list shows nothing; otherwise the kept copies are listed one per line.
    if (kept.isEmpty()) return;
    dialogs.reportError(
        parent, u"已另存无法读取的文件"_s,
        u"下列文件原来无法读取，写入新内容之前已原样另存，可以留给技术人员查看：\n\n%1"_s.arg(
            kept.join(u'\n')));
}

bool askReloadReplaced(OperatorDialogs &dialogs, QWidget *parent, const QString &path) {
    // The confirmation's answer is returned as it is: true drops the unsaved edits and reads the
    // new file.
    return dialogs.confirm(
        parent, u"日程文件已被替换"_s,
        u"日程文件已被另一个程序替换：\n%1\n\n要读取新的日程吗？表格里未保存的修改"
        u"将被放弃。\n\n不读取：表格里的修改保留，下次保存时会替换这个新文件。"_s.arg(path));
}

void reportCalendarFailure(OperatorDialogs &dialogs, QWidget *parent,
                           const TemplateStore::Failure &failure, bool keptBefore) {
    // keptBefore chooses the sentence placed before "this file was not changed": either the old
    // calendar still rings, or the days fall back to weekday-only ringing, holidays included.
    const QString inForce = keptBefore ? u"新的校历文件有误，仍按原来的校历响铃。"_s
                                       : u"校历没有生效：每天按星期响铃，节假日也照常响铃。"_s;
    dialogs.showFileProblem(parent, failure.path, u"校历读取失败"_s,
                            u"无法读取校历文件：\n%1\n\n原因：%2\n\n%3这个文件没有被改动。"_s.arg(
                                failure.path, failure.reason, inForce));
}

void showReplacementFailure(OperatorDialogs &dialogs, QWidget *parent,
                            const TemplateStore::Failure &failure) {
    dialogs.showFileProblem(
        parent, failure.path, u"读取失败"_s,
        u"日程文件已被另一个程序替换，但新的文件无法读取：\n%1\n\n原因：%2\n\n仍按表格里原来的"
        u"日程响铃，这个文件没有被改动。"_s.arg(failure.path, failure.reason));
}

void showTemplateProblem(OperatorDialogs &dialogs, QWidget *parent, const QString &path,
                         const QString &problem) {
    // An empty problem means the template reads again, so its box is closed instead of being
    // filled.
    if (problem.isEmpty()) {
        clearFileProblem(dialogs, parent, path);
        return;
    }
    dialogs.showFileProblem(parent, path, u"模板读取失败"_s,
                            u"无法读取模板文件：\n%1\n\n原因：%2\n\n这个模板的日子仍按原来读到的"
                            u"行响铃，这个文件没有被改动。"_s.arg(path, problem));
}

void clearFileProblem(OperatorDialogs &dialogs, QWidget *parent, const QString &path) {
    // Passing an empty title and text closes this path's box, as the showFileProblem contract
    // states.
    dialogs.showFileProblem(parent, path, {}, {});
}

}  // namespace FileReports
