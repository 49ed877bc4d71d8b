#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "layouts/admin_tool_screen.h"
#include "layouts/constructor_screen.h"
#include "layouts/second_generation_screen.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/scene_object.h"
#include "publish/publish_settings.h"

namespace arcon::app {

// Keeps a screen laid out for a reference size fitted into its parent's rectangle: the whole screen shows,
// scaled uniformly, centred.
class FitToParent : public engine::Component {
public:
    engine::Vector2 reference{1080, 1920};
    void Fit();

protected:
    void Update() override { Fit(); }
};

// Lays the constructor screen out for the window's shape. In portrait the screen keeps its 1080 x 1920
// layout. In landscape (the window wider than tall) the screen becomes 2160 x 1100: the construction area
// fills the left half, a little larger, and the rows above and below it stand in the right half, evenly
// spaced: name, pick and publish controls, slides, palette, sliders, file row, and the status line with the
// publish feedback last, so that the layout need not shrink to the window's height. Only the placement of the
// screen's parts changes, so turning the window keeps the construction, the selection and every text. Parts
// added to the screen later (the file row) are placed from their portrait positions as well.
class ScreenOrientation : public engine::Component {
public:
    enum class Shape { Portrait, Landscape };
    static constexpr engine::Vector2 kPortrait{1080, 1920};
    static constexpr engine::Vector2 kLandscape{2160, 1100};

    engine::Handle<FitToParent> fit;
    engine::Handle<engine::SceneObject> screenRoot;
    engine::Handle<engine::SceneObject> constructionArea;

    // The shape the screen is laid out for now.
    Shape shape() const { return shape_; }
    // Follows the parent's shape; called every frame.
    void Arrange();

protected:
    void Update() override { Arrange(); }

private:
    struct Placement {
        engine::Handle<engine::SceneObject> object;
        engine::Vector2 position;
        engine::Vector3 scale;
    };
    void Apply(Placement& p) const;

    std::vector<Placement> portrait_;
    Shape shape_ = Shape::Portrait;
};

// Lays a screen out for the window's shape, each part given its own place in the landscape layout: in
// portrait the screen keeps its 1080 x 1920 layout, in landscape it becomes 2160 x 1100 with the parts where
// they were added (two columns, say), so that it need not shrink to the window's height. Only places and
// sizes change, so turning the window keeps every text, input and list of the screen.
class WideLayout : public engine::Component {
public:
    static constexpr engine::Vector2 kPortrait{1080, 1920};
    static constexpr engine::Vector2 kLandscape{2160, 1100};

    engine::Handle<FitToParent> fit;
    engine::Handle<engine::SceneObject> screenRoot;

    // In landscape the object stands at `position` (in its parent), with `size` when given; its portrait
    // place is the one it has now.
    void Add(engine::SceneObject* object, engine::Vector2 position,
             std::optional<engine::Vector2> size = std::nullopt);
    // Every child of `parent` not added yet and not named in `skip`: moved by `offset` in landscape.
    void AddRest(engine::SceneObject& parent, engine::Vector2 offset,
                 std::initializer_list<std::string_view> skip = {});
    bool landscape() const { return landscape_; }
    // Follows the parent's shape; called every frame.
    void Arrange();

protected:
    void Update() override { Arrange(); }

private:
    struct Part {
        engine::Handle<engine::SceneObject> object;
        engine::Vector2 portraitPosition;
        engine::Vector2 portraitSize;
        engine::Vector2 widePosition;
        std::optional<engine::Vector2> wideSize;
    };
    std::vector<Part> parts_;
    bool landscape_ = false;
};

// Wide layouts of the second-generation screen (the target picture on the left, the status line and the
// controls on the right) and of the administrator screen (the header, tool lines and controls on the left,
// the target list on the right; the sign-in panel centred).
void LayOutSecondGenerationWide(const layouts::SecondGenerationScreen& screen);
void LayOutAdminWide(const layouts::AdminToolScreen& screen);

// The first-generation constructor screen as the studio shows it: fitted into the window, with a palette
// row of one button per element kind (named "Palette" + the kind's file name, "Palettevk" ...) that places
// the element.
layouts::ConstructorScreen BuildStudioScreen(engine::SceneObject& canvas,
                                             const publish::PublishSettings& settings);

// A parent for a screen laid out for 1080 x 1920: fitted into the canvas, over a light backdrop that fills
// the canvas.
engine::SceneObject& FittedScreenParent(engine::SceneObject& canvas);

}  // namespace arcon::app
