#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/media/MovieWriter.h"

struct AVPacket;
struct AVStream;

namespace kivo {

// The file a MovieWriter's tracks share: its container (after the url's
// extension), the header in the settings' layout, the packets of every
// track and the trailer. The track encoders add their streams before open();
// after it, packets come from any encode queue, one at a time under its lock.
class MovieMuxer {
public:
    // Throws RecorderError::writerFailed for a url whose extension names no container.
    explicit MovieMuxer(const MovieWriter::Settings& settings);
    ~MovieMuxer();
    MovieMuxer(const MovieMuxer&) = delete;
    MovieMuxer& operator=(const MovieMuxer&) = delete;

    // Before open(): a new track, owned by the container.
    AVStream* addStream();
    // Whether encoders put their codec headers in the track rather than the stream.
    bool wantsGlobalHeaders() const;
    // Creates the file and writes the header. Throws RecorderError::writerFailed.
    void open();

    // Any thread. The failure's description when the packet couldn't be
    // written; nothing is written once cancelled.
    std::optional<std::string> write(AVPacket* packet);
    // Any thread; fragmented layout only (otherwise nothing happens). Writes
    // every packet held back for interleaving and closes the open fragment
    // with them, so that the file holds all that was written so far. With
    // `keepCutting`, every later packet is written as a fragment of its own
    // straight away (at a stop: a kill then loses only what the encoders still
    // hold). The failure's description when the file couldn't be written.
    std::optional<std::string> cutFragment(bool keepCutting);
    // Any thread, without waiting for the lock: the next packet written, of
    // any track, cuts as cutFragment(true) does, so a stop's cut need not
    // wait for a thread of its own to be scheduled while encoders run.
    void cutFromNextPacket();
    // Writes the trailer and closes the file, synced to the disk when the
    // settings ask: the failure's description when it couldn't.
    std::optional<std::string> finish();
    // Takes the file from under the muxer at once; the file stays as written.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
