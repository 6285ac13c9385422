#include "clocksync.h"

#include <sys/timex.h>

using namespace Qt::Literals::StringLiterals;

ClockSync ClockSync::read() {
    // modes 0: only asks; no privilege needed, and nothing of the clock changes.
    struct timex state {};
    const int answer = ::ntp_adjtime(&state);
    ClockSync sync;
    if (answer == -1) return sync;
    sync.known = true;
    // TIME_ERROR: the kernel's own word that the clock is not being kept (STA_UNSYNC set, or
    // a time service that stopped); either alone means nobody keeps it in step.
    sync.synchronised = answer != TIME_ERROR && (state.status & STA_UNSYNC) == 0;
    sync.estimatedErrorUs = qint64(state.esterror);
    sync.maximumErrorUs = qint64(state.maxerror);
    return sync;
}

QString ClockSync::problem() const {
    if (!known || synchronised) return {};
    return u"时钟未同步：没有对时服务校准系统时钟，铃声可能与别处不齐。"
           u"请安装并启用 chrony 或 systemd-timesyncd"
           u"（如 sudo apt install chrony，或 sudo timedatectl set-ntp true）"_s;
}
