#pragma once

#include "platform/LibraryLoader.h"
#include "platform/media/MediaAsset.h"

namespace kivo {

// The media libraries couldn't be opened, or lack a function we call; what()
// names the reason ("The media libraries couldn't be loaded: libavcodec.so.59:
// cannot open shared object file: No such file or directory.").
class MediaLibrariesMissing : public MediaError {
public:
    using MediaError::MediaError;
};

// FFmpeg and the hundred libraries it pulls in cost most of the dynamic
// loader's work at launch, so the program doesn't link them: the FFmpeg
// functions this folder calls are forwarders (in MediaLibraries.cpp) through
// the table of this loader, which throws MediaLibrariesMissing.
namespace MediaLibraries {

// The process's FFmpeg (the libraries of the headers compiled against);
// lives until the process ends.
LibraryLoader& ffmpeg();

}  // namespace MediaLibraries

}  // namespace kivo
