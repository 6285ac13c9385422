#pragma once

#include <QtGlobal>

#include "audio/stereosource.h"

/// A stereo source the engine plays a known number of times: a decoded file, or sound held in
/// memory (a synthesised tone, a text read aloud). What the engine's opener gives it.
class PlaySource : public StereoSource {
public:
    /// Channels of the sound before it is read as stereo: 1 or 2 (a file may have more).
    virtual int channels() const = 0;
    /// Frames in one play.
    virtual qint64 framesPerPlay() const = 0;
};
