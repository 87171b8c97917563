#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ShareableContent.h"

namespace kivo {

// The recording settings' choices. Raw values are the case names; the lists
// are in declaration order, which is the order pickers show.
enum class RecordMode { screenAndCam, screen, cam };
enum class SourceKind { display, window, area };
enum class Quality { hd1080, uhd4k };
enum class DrawTool { pen, highlighter };

const std::vector<RecordMode>& allRecordModes();
const std::vector<SourceKind>& allSourceKinds();
const std::vector<Quality>& allQualities();
std::string_view toString(RecordMode mode);
std::string_view toString(SourceKind kind);
std::string_view toString(Quality quality);
std::string_view toString(DrawTool tool);
std::optional<RecordMode> recordModeFromString(std::string_view text);
std::optional<SourceKind> sourceKindFromString(std::string_view text);
std::optional<Quality> qualityFromString(std::string_view text);
std::optional<DrawTool> drawToolFromString(std::string_view text);

// The recording phase. Only a countdown carries a number.
class Phase {
public:
    enum class Kind { countdown, idle, recording, paused, finishing };
    constexpr Phase() = default;
    static constexpr Phase countdown(int secondsLeft) { return Phase(Kind::countdown, secondsLeft); }
    static constexpr Phase idle() { return Phase(Kind::idle, 0); }
    static constexpr Phase recording() { return Phase(Kind::recording, 0); }
    static constexpr Phase paused() { return Phase(Kind::paused, 0); }
    static constexpr Phase finishing() { return Phase(Kind::finishing, 0); }
    constexpr Kind kind() const { return kind_; }
    constexpr int secondsLeft() const { return seconds_; }
    constexpr bool is(Kind k) const { return kind_ == k; }
    friend constexpr bool operator==(const Phase&, const Phase&) = default;

private:
    constexpr Phase(Kind k, int s) : kind_(k), seconds_(s) {}
    Kind kind_ = Kind::idle;
    int seconds_ = 0;
};

// A drawn capture area, measured in points from the top-left corner of its
// display (whole numbers).
struct AreaSelection {
    uint32_t displayID = 0;
    double x = 0, y = 0, width = 0, height = 0;
    // "1280×720": width and height as whole numbers, no spaces.
    std::string label() const;
    friend bool operator==(const AreaSelection&, const AreaSelection&) = default;
};

// A camera or microphone.
struct DeviceInfo {
    std::string uniqueID;
    std::string name;
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

}  // namespace kivo
