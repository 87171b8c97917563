#pragma once

namespace kivo::SelfTest {

// "editor": the timeline arithmetic, automatic zooms, zoom evaluation, follow
// mode and canvas sizes of the edit model, as pure value computations.
bool editorModel();

}  // namespace kivo::SelfTest
