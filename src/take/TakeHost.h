#pragma once

#include "take/TakeScreen.h"
#include "take/TakeSources.h"
#include "take/TakeState.h"

namespace kivo {

// The application around a take, as the three faces the take uses: its
// state, what it records and its on-screen tools. Borrowed: the owner of the
// faces outlives the take. One object may give all three (the application's
// AppTakeHost and the tests' fake do).
struct TakeHost {
    TakeState& state;
    TakeSources& sources;
    TakeScreen& screen;

    template <class Host>
    static TakeHost of(Host& host) {
        return {host, host, host};
    }
};

}  // namespace kivo
