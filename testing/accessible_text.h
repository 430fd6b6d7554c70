#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testkit {

// Everything a screen reader would read of a running program on the test
// session's accessibility bus: the names and texts of all accessible objects
// of the application called `app_name`, one per line, read afresh on every
// call. "" when the program is not (yet) on the bus. With a web view this
// includes the page's content, so a test of the real program can wait for
// what the page shows.
std::string accessible_text(std::string_view app_name);

// Where the first accessible object of `app_name` named `name` lies on the
// screen; none when there is no such object (yet).
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<ScreenRect> accessible_extents(std::string_view app_name, std::string_view name);

// The first text object of `app_name` whose whole text is `text`: the box it
// has on the screen, where its shown characters lie and where its last
// character lies. Characters cut off at an ellipsis collapse at its place
// without width; a clipped text reaches past the box's edge.
struct TextPlacement {
  ScreenRect box;
  ScreenRect characters;
  ScreenRect last;
};
std::optional<TextPlacement> accessible_text_placement(std::string_view app_name,
                                                       std::string_view text);

// The current value of the first object of `app_name` named `name` that has
// one (a progress bar's figure, as a screen reader reads it); none when there
// is no such object (yet).
std::optional<double> accessible_value(std::string_view app_name, std::string_view name);

// Presses the first object of `app_name` named `name` that can be pressed (a
// button), as a screen reader's user would; false when there is none.
bool press_accessible(std::string_view app_name, std::string_view name);

}  // namespace testkit
