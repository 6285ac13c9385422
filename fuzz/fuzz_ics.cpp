// libFuzzer target: the bytes of an iCalendar file through importIcs (libical's parser and the
// import around it). Beyond crashes it catches imported days that are not days, and imported
// entries that calendar.json, where they are saved, cannot give back.

#include <libical/ical.h>

#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "schedule/icsimport.h"
#include "schedule/schoolcalendar.h"

namespace {

// A broken rule stops the run like a crash, so libFuzzer keeps the input that broke it.
void require(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An owning copy, as a file's read gives it: libical reads up to the terminating NUL.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const IcsImport imported = importIcs(bytes);
    // libical keeps its last temporary strings in a ring that it frees later; emptied now, each
    // run frees what it allocated, and libFuzzer need not look for a leak after every run.
    icalmemory_free_ring();
    require(imported.skippedTimed >= 0 && imported.skippedRecurring >= 0);
    if (!imported.error.isEmpty()) {
        require(imported.entries.isEmpty());
        return 0;
    }
    for (const SchoolCalendar::Entry &entry : imported.entries) {
        require(entry.kind == SchoolCalendar::Entry::Kind::Rest);
        require(entry.from.isValid() && entry.to.isValid() && entry.from <= entry.to);
    }
    const SchoolCalendar::ReadResult saved =
        SchoolCalendar::decode(SchoolCalendar::encode(imported.entries));
    require(saved.status == SchoolCalendar::ReadResult::Status::Loaded);
    require(saved.entries == imported.entries);
    return 0;
}
