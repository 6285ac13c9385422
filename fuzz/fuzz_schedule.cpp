// libFuzzer target: the bytes of a schedule file (0.bfb ... 7.bfb) through ScheduleFile::decode.
// Beyond crashes it catches a file that loads but does not survive being saved and loaded
// again, and time cells that the clock and the editor read differently.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "schedule/celltexts.h"
#include "schedule/schedulefile.h"

namespace {

// A broken rule stops the run like a crash, so libFuzzer keeps the input that broke it.
void require(bool holds) {
    if (!holds) __builtin_trap();
}

void checkTimeCell(const QString &text) {
    // The editor stores what canonicalTime gives; the clock must match it, and storing it
    // again must not change it.
    if (const std::optional<QString> time = CellText::canonicalTime(text)) {
        require(CellText::isTimeText(*time));
        require(CellText::canonicalTime(*time) == time);
    }
    if (CellText::isTimeText(text)) require(CellText::canonicalTime(text) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An owning copy, as a file's read gives it: NUL-terminated.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ScheduleFile::ReadResult read = ScheduleFile::decode(bytes);
    if (read.status != ScheduleFile::ReadResult::Status::Loaded) {
        require(read.status == ScheduleFile::ReadResult::Status::Rejected);
        require(read.rows.isEmpty() && !read.detail.isEmpty());
        return 0;
    }
    require(read.problem == ScheduleFile::Problem::None);
    require(!read.rows.isEmpty() && !read.rows.first().isEmpty());
    require(read.templateSlot >= 0 && read.templateSlot <= 7);
    for (const QStringList &row : read.rows) require(row.size() == read.rows.first().size());

    const ScheduleFile::ReadResult again =
        ScheduleFile::decode(ScheduleFile::encode(read.rows, read.templateSlot));
    require(again.status == ScheduleFile::ReadResult::Status::Loaded);
    require(again.rows == read.rows);
    require(again.templateSlot == read.templateSlot);

    for (qsizetype r = 1; r < read.rows.size(); ++r) {
        const QStringList &row = read.rows[r];
        for (const int column : {Column::PlayTime, Column::EndTime}) {
            if (column < row.size()) checkTimeCell(row[column]);
        }
        if (Column::Weekdays < row.size()) {
            // Shown in words in the table: an empty cell only reads as nothing.
            const QString &days = row[Column::Weekdays];
            require(CellText::weekdaysInWords(days).isEmpty() == days.isEmpty());
        }
    }
    return 0;
}
