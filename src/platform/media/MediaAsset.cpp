/*
 * Reads the facts of a movie once and keeps them as plain values, so that no FFmpeg object
 * outlives the opening. MediaAsset::open walks the container's streams, turns each into a
 * MediaTrack and derives the movie's duration from the ends of the tracks. The lookups by kind
 * then search that stored list and hand out copies.
 */
#include "platform/media/MediaAsset.h"

#include <cmath>

#include "platform/media/Ffmpeg.h"

namespace kivo {

namespace {

std::string metadata(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

}  // namespace

int MediaTrack::displayWidth() const {
    // Mapping the whole box handles the turn: 1920 by 1080 rotated by 90 degrees spans x from
    // -1080 to 0, so the display width is 1080.
    QRectF box = preferredTransform.mapRect(QRectF(0, 0, width, height));
    double w = std::abs(box.width());
    // Converting an infinite or NaN value to int is undefined, so such a transform gives 0.
    return std::isfinite(w) ? int(w) : 0;
}

int MediaTrack::displayHeight() const {
    QRectF box = preferredTransform.mapRect(QRectF(0, 0, width, height));
    double h = std::abs(box.height());
    return std::isfinite(h) ? int(h) : 0;
}

MediaAsset MediaAsset::open(const std::filesystem::path& path) {
    ffmpeg::Input input = ffmpeg::openInput(path);
    MediaAsset asset;
    asset.path_ = path;
    MediaTime end = MediaTime::zero();
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        MediaTrack track;
        // Streams that are neither picture nor sound are numbered too, so trackID - 1 is always
        // the stream's index in the file.
        track.trackID = int(i) + 1;
        // Attached pictures such as cover art are coded as video but stay Kind::other, so
        // firstTrack doesn't offer them as the movie's picture.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            track.kind = MediaTrack::Kind::video;
            track.width = par->width;
            track.height = par->height;
            track.rotationDegrees = ffmpeg::rotationDegrees(stream);
            track.preferredTransform = QTransform().rotate(track.rotationDegrees);
            // The average rate comes first; r_frame_rate steps in when the average is unknown. A
            // rate of 30000/1001 is stored as about 29.97.
            AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) track.nominalFrameRate = av_q2d(rate);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            track.kind = MediaTrack::Kind::audio;
            track.sampleRateHz = par->sample_rate;
            track.channels = par->ch_layout.nb_channels;
        }
        track.codec = avcodec_get_name(par->codec_id);
        track.name = metadata(stream->metadata, "title");
        if (track.name.empty()) track.name = metadata(stream->metadata, "handler_name");
        MediaTime start = ffmpeg::toMediaTime(stream->start_time, stream->time_base);
        if (!start.isValid()) start = MediaTime::zero();
        MediaTime length = ffmpeg::toMediaTime(stream->duration, stream->time_base);
        // A stream without its own length borrows the container's, which counts in units of
        // 1/AV_TIME_BASE second.
        if (!length.isValid() && input->duration != AV_NOPTS_VALUE)
            length = ffmpeg::toMediaTime(input->duration, AVRational{1, AV_TIME_BASE});
        if (!length.isValid()) length = MediaTime::zero();
        track.timeRange = TimeRange(start, length);
        // Ends count, not lengths: sound that starts at 0.5 s and lasts 10 s makes the movie 10.5
        // s long. Other streams can't stretch it.
        if (track.kind != MediaTrack::Kind::other) end = max(end, track.timeRange.end());
        asset.tracks_.push_back(std::move(track));
    }
    // The tracks' own ends are exact; the container's duration is a fallback.
    if (end > MediaTime::zero())
        asset.duration_ = end;
    else if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        asset.duration_ = ffmpeg::toMediaTime(input->duration, AVRational{1, AV_TIME_BASE});
    else
        asset.duration_ = MediaTime::zero();
    return asset;
}

std::vector<MediaTrack> MediaAsset::tracks(MediaTrack::Kind kind) const {
    std::vector<MediaTrack> result;
    for (const MediaTrack& track : tracks_)
        if (track.kind == kind) result.push_back(track);
    return result;
}

std::optional<MediaTrack> MediaAsset::firstTrack(MediaTrack::Kind kind) const {
    for (const MediaTrack& track : tracks_)
        if (track.kind == kind) return track;
    return std::nullopt;
}

}  // namespace kivo
