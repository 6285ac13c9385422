// libFuzzer target: the bytes of calendar.json through SchoolCalendar::decode. Beyond crashes
// it catches a calendar that loads but does not survive being saved and loaded again, entries
// outside what the clock can use, and a day that its last entry does not decide.

#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "schedule/schoolcalendar.h"

namespace {

using Entry = SchoolCalendar::Entry;
using Day = SchoolCalendar::Day;

// A broken rule stops the run like a crash, so libFuzzer keeps the input that broke it.
void require(bool holds) {
    if (!holds) __builtin_trap();
}

void checkEntry(const Entry &entry) {
    require(entry.from.isValid() && entry.to.isValid() && entry.from <= entry.to);
    switch (entry.kind) {
        case Entry::Kind::Rest:
            require(entry.value == 0);
            break;
        case Entry::Kind::Weekday:
        case Entry::Kind::Template:
            require(entry.value >= 1 && entry.value <= 7);
            break;
    }
}

// The last entry covering a day decides it, whatever came before.
void checkDecidedByLast(const QList<Entry> &entries) {
    SchoolCalendar calendar;
    calendar.setEntries(entries);
    const Entry &last = entries.last();
    const Day day = calendar.dayOf(last.to);
    require(day.note == last.note);
    switch (last.kind) {
        case Entry::Kind::Rest:
            require(day.kind == Day::Kind::Rest);
            break;
        case Entry::Kind::Weekday:
            require(day.kind == Day::Kind::Weekday);
            require(day.weekdayDigit == QString::number(last.value));
            break;
        case Entry::Kind::Template:
            require(day.kind == Day::Kind::Template && day.templateSlot == last.value);
            break;
    }
    require(!SchoolCalendar::describe(day, true).isEmpty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An owning copy, as a file's read gives it: NUL-terminated.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const SchoolCalendar::ReadResult read = SchoolCalendar::decode(bytes);
    if (read.status != SchoolCalendar::ReadResult::Status::Loaded) {
        require(read.status == SchoolCalendar::ReadResult::Status::Rejected);
        require(read.entries.isEmpty() && !read.detail.isEmpty());
        return 0;
    }
    for (const Entry &entry : read.entries) checkEntry(entry);

    const SchoolCalendar::ReadResult again =
        SchoolCalendar::decode(SchoolCalendar::encode(read.entries));
    require(again.status == SchoolCalendar::ReadResult::Status::Loaded);
    require(again.entries == read.entries);

    if (!read.entries.isEmpty()) checkDecidedByLast(read.entries);
    return 0;
}
