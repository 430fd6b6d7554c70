#pragma once

#include <filesystem>

namespace testkit {

// Saves a part of the test display's screen as PNG (a test artefact): the
// rectangle of `width` × `height` centred on the screen, or the whole screen
// when both are 0. False when there is no display or the file cannot be
// written.
bool save_screenshot(const std::filesystem::path& file, int width = 0, int height = 0);

}  // namespace testkit
