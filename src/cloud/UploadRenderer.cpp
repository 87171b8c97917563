/*
 * Renders a recording with its edit into an upload copy at a chosen quality tier. The work is a
 * chain in which each step feeds the next: source facts give the export options, these give the
 * canvas and render settings, and the composition built from them goes to the encoder. A failure
 * in an awaited step is rethrown at its co_await and ends the chain there.
 */
#include "cloud/UploadRenderer.h"

#include <algorithm>
#include <memory>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "platform/media/VideoInfo.h"
#include "render/EditorComposition.h"
#include "render/EditorExport.h"
#include "render/RenderAssets.h"
#include "render/RenderSettings.h"
#include "render/VideoEncoder.h"
#include "render/VoiceCache.h"

namespace kivo {

QSize UploadRenderer::expectedSize(UploadProfile profile, const EditProject& project, const VideoInfo& source) {
    // Uses the same options call as render, so the size is known without rendering; toSize rounds
    // to whole pixels, 1279.6 to 1280.
    const auto upload =
        EditorExport::uploadOptions(UploadProfiles::rawValue(profile), project, source.width, source.height);
    return upload.size.toSize();
}

QCoro::Task<void> UploadRenderer::render(std::filesystem::path recording, const EditProject& project,
                                         const std::optional<EventLog>& log, UploadProfile profile,
                                         std::filesystem::path destination, std::function<void(double)> progress,
                                         std::stop_token stop) {
    // Copies of their own: the caller's values may be gone once this resumes.
    const EditProject edit = project;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::optional<EventLog> events = log;
    // The two copies above must stay ahead of this first co_await: a QCoro task runs at once up to
    // its first suspension, while the caller's references are still valid.
    auto loadingFacts = VideoInfo::load(recording);
    const VideoInfo facts = co_await loadingFacts;
    const QSizeF source(facts.width, facts.height);
    const auto upload = EditorExport::uploadOptions(UploadProfiles::rawValue(profile), edit, facts.width, facts.height);

    // The composition takes the cleaned-up voice when the style asks for it.
    auto preparing = VoiceCache::prepareVoice(recording, edit.voice, events);
    co_await preparing;

    const QSizeF first = EditorExport::canvasSize(edit, source, upload.options);
    // The snapshot takes the canvas's shorter side whatever the orientation: 1080 for both 1920 by
    // 1080 and 1080 by 1920.
    const double shortSide = std::min(first.width(), first.height());
    const RenderAssets assets = RenderAssets::load(recording, events ? &*events : nullptr);
    auto snapshot = RenderSnapshot::make(edit, events ? &*events : nullptr, shortSide, source, facts.duration, assets);
    // Read before the next line moves the snapshot away; the encoder and the bit-rate fallback
    // both use this canvas.
    const QSizeF canvas = snapshot->canvas;
    auto settings = std::make_shared<RenderSettings>(std::move(snapshot));

    auto building = EditorComposition::make(recording, edit, events, settings, upload.options.fps);
    EditorComposition composition = co_await building;
    const VideoEncoder::Codec codec = EditorExport::encoderCodec(upload.options.codec);
    // The encoder's own estimate counts only when the options set no bit rate.
    const int64_t bitrate = upload.options.bitrate.value_or(VideoEncoder::bitrate(canvas, upload.options.fps, codec));
    auto encoding =
        VideoEncoder::encode(std::move(composition), canvas, bitrate, codec, destination, std::move(progress), stop);
    co_await encoding;
}

}  // namespace kivo
