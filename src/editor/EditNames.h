/*
 * Holds the strings by which the undo history tells edits apart, as constants and as two functions
 * that build a name around an id. EditorSession::apply() records the name as it is and a merge key
 * beside it: the name alone, or the name, a line break and the item's id. Two controls sharing one
 * string would therefore look like one control to the history, so a new name has to differ from
 * those here.
 */
#pragma once

#include <string>

namespace kivo::EditNames {

// The undo-step names of every edit of the editor. One control (or gesture,
// or session operation) has one name for all of its changes, so a slider
// drag merges into one step; edits of one item of a list also pass the
// item's id to the session, so edits of different items never merge.

// Captions
inline constexpr const char* captionsShow = "captions-show";
inline constexpr const char* captionsLook = "captions-look";
inline constexpr const char* captionsPosition = "captions-position";
inline constexpr const char* captionsSize = "captions-size";
inline constexpr const char* captionsCaps = "captions-caps";
inline constexpr const char* captionsHighlight = "captions-highlight";
// Covers the new lines and switching captions on, which generateCaptions() does in one change, so
// one undo takes back both.
inline constexpr const char* captionsGenerate = "captions-generate";
// Audio
inline constexpr const char* micVolume = "mic-volume";
inline constexpr const char* systemVolume = "system-volume";
inline constexpr const char* voiceEnhance = "voice-enhance";
inline constexpr const char* voiceIsolate = "voice-isolate";
inline constexpr const char* voiceIsolateAmount = "voice-isolate-amount";
inline constexpr const char* music = "music";
// Choosing and removing a song write the same field; with a name apart from "music", a removal
// right after a choice has a key of its own.
inline constexpr const char* musicRemove = "music-remove";
inline constexpr const char* musicVolume = "music-volume";
inline constexpr const char* musicDuck = "music-duck";
inline constexpr const char* musicDuckLevel = "music-duck-level";
inline constexpr const char* musicFadeIn = "music-fade-in";
inline constexpr const char* musicFadeOut = "music-fade-out";
inline constexpr const char* musicLoop = "music-loop";
// Pointer
inline constexpr const char* cursorShow = "cursor-show";
inline constexpr const char* cursorSize = "cursor-size";
inline constexpr const char* cursorSmoothing = "cursor-smoothing";
inline constexpr const char* cursorBlur = "cursor-blur";
inline constexpr const char* cursorIdle = "cursor-idle";
inline constexpr const char* cursorIdleSeconds = "cursor-idle-seconds";
inline constexpr const char* clickEffect = "click-effect";
inline constexpr const char* clickColor = "click-color";
// Camera
inline constexpr const char* cameraLayout = "camera-layout";
inline constexpr const char* cameraSide = "camera-side";
inline constexpr const char* cameraX = "camera-x";
inline constexpr const char* cameraY = "camera-y";
inline constexpr const char* cameraSize = "camera-size";
inline constexpr const char* cameraCorner = "camera-corner";
inline constexpr const char* cameraShape = "camera-shape";
inline constexpr const char* cameraOutline = "camera-outline";
inline constexpr const char* cameraZoom = "camera-zoom";
// Passed without an item's id, as the segment does not exist before the edit; updates and deletion
// pass the id.
inline constexpr const char* cameraSegmentAdd = "camera-segment-add";
inline constexpr const char* cameraSegmentLayout = "camera-segment-layout";
inline constexpr const char* cameraSegmentDelete = "camera-segment-delete";
// Canvas and backdrop
inline constexpr const char* aspect = "aspect";
inline constexpr const char* padding = "padding";
inline constexpr const char* corners = "corners";
inline constexpr const char* shadow = "shadow";
inline constexpr const char* backdrop = "backdrop";
inline constexpr const char* wallpaper = "wallpaper";
inline constexpr const char* gradientFrom = "gradient-from";
inline constexpr const char* gradientTo = "gradient-to";
inline constexpr const char* gradientAngle = "gradient-angle";
inline constexpr const char* solid = "solid";
inline constexpr const char* blur = "blur";
inline constexpr const char* image = "image";
// Zoom
inline constexpr const char* autoZoom = "auto-zoom";
inline constexpr const char* autoZoomScale = "auto-zoom-scale";
inline constexpr const char* followAll = "follow-all";
inline constexpr const char* followScale = "follow-scale";
// Has no item either: the new zoom's id is made inside the change itself.
inline constexpr const char* addZoom = "add-zoom";
inline constexpr const char* deleteZoom = "delete-zoom";
inline constexpr const char* zoomFocus = "zoom-focus";
// One name for both edges of a zoom: the key holds the zoom's id but not the edge.
inline constexpr const char* zoomEdge = "zoom-edge";
inline constexpr const char* zoomScale = "zoom-scale";
inline constexpr const char* zoomFollow = "zoom-follow";
// Presets and timeline
inline constexpr const char* preset = "preset";
inline constexpr const char* split = "split";
// Used for either edge of a clip, with the clip's id as the item.
inline constexpr const char* trim = "trim";
// The item is the clip the speed applies to: the selected one, or else the one under the playhead.
inline constexpr const char* speed = "speed";
inline constexpr const char* deleteSegment = "delete-segment";

// "caption-text-<line id>"
inline std::string captionText(const std::string& lineID) {
    // The id is part of the name here, so setCaptionText() passes no item: the line "a1" gives
    // "caption-text-a1" as both name and key.
    return "caption-text-" + lineID;
}
// "camera-segment-start-<id>" or "camera-segment-end-<id>"
inline std::string cameraSegmentEdge(bool start, const std::string& segmentID) {
    // Start and end get separate names: true with "c7" gives "camera-segment-start-c7". The first
    // piece is made a std::string because two plain character pointers can't be joined with +.
    return std::string("camera-segment-") + (start ? "start" : "end") + "-" + segmentID;
}

}  // namespace kivo::EditNames
