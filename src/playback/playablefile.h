#pragma once

#include <QString>
#include <optional>

#include "audio/filesource.h"
#include "schedule/edition.h"

/// Whether a row's file plays in an edition, as its player opens it: the full player reads a
/// text file aloud (SpokenText::check), the compact player takes it for a file that is not
/// playable audio and says why; every other file is decoded (FileSource::check).
namespace PlayableFile {

/// Why the file at `path` does not play in `edition`, or nothing when it does. Touches the
/// disk: on a thread beside the clock.
std::optional<FileProblem> check(const QString &path, const Edition &edition);

}  // namespace PlayableFile
