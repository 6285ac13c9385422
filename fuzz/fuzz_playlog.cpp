// libFuzzer target: a play log (plays.log), read line by line through PlayLog::parseLine as the
// play log window reads it. Beyond crashes it catches a line whose event, written again by
// PlayLog::formatLine, is no longer one line or reads back as another event.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "records/playlog.h"

namespace {

// A broken rule stops the run like a crash, so libFuzzer keeps the input that broke it.
void require(bool holds) {
    if (!holds) __builtin_trap();
}

void checkLine(QByteArray line) {
    // As PlayLog::readDay cuts a line.
    if (line.endsWith('\r')) line.chop(1);
    const std::optional<PlayEvent> event = PlayLog::parseLine(QString::fromUtf8(line));
    if (!event) return;
    require(event->time.isValid());
    const QString written = PlayLog::formatLine(*event);
    require(!written.contains(u'\n') && !written.contains(u'\r'));
    require(written.count(u'\t') == 5);
    const std::optional<PlayEvent> reread = PlayLog::parseLine(written);
    require(reread.has_value());
    require(*reread == *event);
    require(PlayLog::formatLine(*reread) == written);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Lines hold local times: a zone with summer time has hours that repeat and hours that
    // never happen. The zone of the run is kept when one is set.
    setenv("TZ", "Europe/Berlin", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : bytes.split('\n')) checkLine(line);
    return 0;
}
