// The preview's render snapshots are drawn on a worker: the main thread only
// asks, the newest request wins, and the session hears when one lands.
#include <gtest/gtest.h>

#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor/RenderBackend.h"
#include "platform/media/CompositionItem.h"
#include "render/RenderSettings.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

class RenderBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        movie = dir / "Take.mp4";
        ASSERT_EQ(test::runCommand("ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x360:rate=30:duration=2 "
                                   "-pix_fmt yuv420p '" +
                                   movie.string() + "'"),
                  0);
        project = EditProject::make(2);
        project.canvas.aspect = CanvasStyle::Aspect::original;
        backend = std::make_shared<RenderBackend>(movie, std::nullopt, QSizeF(640, 360), 2);
        backend->prepare(project);
    }

    test::TempDir dir;
    fs::path movie;
    EditProject project;
    std::shared_ptr<RenderBackend> backend;
};

TEST_F(RenderBackendTest, SnapshotsLandOnAWorkerAndTheNewestWins) {
    int landed = 0;
    EXPECT_TRUE(backend->onSnapshotInstalled([&] { ++landed; }));
    ASSERT_TRUE(backend->snapshot());
    EXPECT_EQ(backend->snapshot()->project, project);

    // Asking again for the project in force draws nothing.
    EXPECT_EQ(backend->installSnapshot(project), QSize(1920, 1080));
    test::spinFor(200);
    EXPECT_EQ(landed, 0);

    // Quick edits: each returns its canvas at once; the last one ends up in force.
    EditProject last = project;
    for (double padding : {0.05, 0.1, 0.15, 0.2}) {
        last.canvas.padding = padding;
        last.canvas.backdropBlur = 10;
        EXPECT_EQ(backend->installSnapshot(last), QSize(1920, 1080));
    }
    ASSERT_TRUE(spinUntil([&] { return backend->snapshot()->project == last; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return landed > 0; }, 5000));
    EXPECT_LE(landed, 4);

    // A new shape: the canvas comes back at once, before the snapshot lands.
    EditProject square = last;
    square.canvas.aspect = CanvasStyle::Aspect::square;
    EXPECT_EQ(backend->installSnapshot(square), QSize(1080, 1080));
    ASSERT_TRUE(spinUntil([&] { return backend->snapshot()->canvas == QSizeF(1080, 1080); }, 10000));
}

TEST_F(RenderBackendTest, APreviewIsDrawnAtItsOwnProjectsCanvas) {
    // Built before the snapshot of its shape is in force (as on a worker
    // racing the snapshot job), the preview still has the project's size.
    EditProject square = project;
    square.canvas.aspect = CanvasStyle::Aspect::square;
    auto item = std::dynamic_pointer_cast<const CompositionItem>(backend->buildPreview(square));
    ASSERT_TRUE(item && item->videoComposition());
    EXPECT_EQ(item->videoComposition()->renderWidth, 1080);
    EXPECT_EQ(item->videoComposition()->renderHeight, 1080);
}

TEST_F(RenderBackendTest, ASnapshotLandingAfterTheBackendIsGoneIsDropped) {
    bool called = false;
    backend->onSnapshotInstalled([&] { called = true; });
    EditProject changed = project;
    changed.canvas.padding = 0.3;
    backend->installSnapshot(changed);
    backend.reset();
    test::spinFor(500);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace kivo
