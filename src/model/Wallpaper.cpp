/*
 * Keeps one fixed table of gradient backdrops and looks rows up by id, scanning from the top. The
 * table is built on the first call and lives until the program ends, so references to its rows
 * stay valid.
 */
#include "model/Wallpaper.h"

namespace kivo {

const std::vector<Wallpaper>& Wallpaper::all() {
    static const std::vector<Wallpaper> table{
        {"kivo-blue", "KIVO Blue", "#1D4ED8", "#0B1F4D", 135, "#3B82F6", {0.8, 0.2}},
        {"kivo-sun", "Sunrise", "#FACC15", "#F59E0B", 160, "#FEF3C7", {0.8, 0.2}},
        {"kivo-dusk", "Dusk", "#0B1F4D", "#1D4ED8", 70, "#FACC15", {0.15, 0.85}},
        {"kivo-paper", "Paper", "#F8FAFC", "#DBEAFE", 120, "#FEF3C7", {0.8, 0.2}},
        {"kivo-night", "Night", "#0B1F4D", "#020617", 180, "#1D4ED8", {0.5, 0}},
        {"kivo-mint", "Mint", "#99F6E4", "#1D4ED8", 135, std::nullopt, {0.8, 0.2}},
        {"kivo-rose", "Rose", "#FDA4AF", "#7C3AED", 135, std::nullopt, {0.8, 0.2}},
        {"kivo-graphite", "Graphite", "#334155", "#0F172A", 135, "#64748B", {0.8, 0.2}},
    };
    return table;
}

const Wallpaper& Wallpaper::named(std::string_view id) {
    for (const auto& w : all())
        if (w.id == id) return w;
    // Needs a non-empty table, and makes the first row the default for unknown ids.
    return all().front();
}

}  // namespace kivo
