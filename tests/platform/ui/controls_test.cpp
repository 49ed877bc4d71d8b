/*
 * Drives the input field, slider, toggle and label through direct calls and scripted taps, and
 * checks values, callbacks and refused input. The control tests share a fixture with a canvas and
 * a frame driver; a tap takes effect when the driver runs frames, so the checks come after that.
 * The binding tests cover the callback lists behind the controls, including lists that change
 * while being called and targets that are destroyed.
 */
#include <gtest/gtest.h>

#include "platform/ui/bind.h"
#include "platform/ui/binding.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_test_support.h"

namespace arcon::ui {
namespace {

using testing::Box;

class ControlsTest : public testing::ScreenTest {
protected:
    // Built by the member initializer, which works because the base class and its driver are
    // constructed first.
    InputField* field = Box(&driver.canvas(), "field", {300, 300}, {300, 60})->AddComponent<InputField>();
};

TEST_F(ControlsTest, PasswordFieldMasksTheDisplayAndReturnsTheEnteredText) {
    field->contentType = InputContentType::Password;
    std::vector<std::string> ends;
    field->onEndEdit.Add([&ends](const std::string& t) { ends.push_back(t); });
    // Type covers a whole edit, from focusing to leaving the field. That is why onEndEdit fires
    // once and the focus is gone afterwards.
    ASSERT_TRUE(headless::ScriptedInput::Type(*field, "пароль1"));
    EXPECT_EQ(field->text(), "пароль1");
    EXPECT_EQ(field->displayText(), "*******");  // one mark per character, not per byte
    EXPECT_EQ(ends, (std::vector<std::string>{"пароль1"}));
    EXPECT_FALSE(field->isFocused());
}

TEST_F(ControlsTest, InputFieldRefusesBadTextAndKeepsWhatItHad) {
    field->SetText("abc");
    // \xC3 opens a two-byte character, but "(" cannot continue it. The whole text is refused with
    // one log line, and the old text stays.
    field->SetText("x\xC3(");  // not UTF-8
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(log.lines.size(), 1u);

    field->characterLimit = 4;
    // The order matters: dropping first gives "abcdef" and then "abcd", while cutting first would
    // leave just "abc".
    field->SetText("ab\ncd\tef");  // control characters dropped, then cut to the limit
    EXPECT_EQ(field->text(), "abcd");
    field->SetText("");
    field->ActivateInputField();
    // The limit counts characters, not bytes: "ёжик" is 4 characters in 8 bytes. InsertText
    // returns true when part of the text fits, and false once nothing does.
    EXPECT_TRUE(field->InsertText("ёжик-ёжик"));
    EXPECT_EQ(field->text(), "ёжик");
    EXPECT_FALSE(field->InsertText("z"));

    field->interactable = false;
    EXPECT_FALSE(field->Backspace());
    EXPECT_FALSE(headless::ScriptedInput::Type(*field, "other"));
    EXPECT_EQ(field->text(), "ёжик");
}

TEST_F(ControlsTest, SliderClampsAndNotifiesUnlessToldNotTo) {
    auto* slider = Box(&driver.canvas(), "slider", {540, 500}, {200, 20})->AddComponent<Slider>();
    slider->minValue = 0.1f;
    slider->maxValue = 2;
    std::vector<float> values;
    slider->onValueChanged.Add([&values](float v) { values.push_back(v); });
    slider->SetValue(0.5f);
    slider->SetValue(0.5f);  // no change, no call
    slider->SetValue(5);
    slider->SetValueWithoutNotify(1);
    // The 5 is reported as 2, the value after clamping. The silent change to 1 is missing from the
    // list but does show in value().
    EXPECT_EQ(values, (std::vector<float>{0.5f, 2}));
    EXPECT_EQ(slider->value(), 1);

    // Pressing at three quarters of the way along sets the value under the pointer.
    script.Tap({540 + 50, 500});
    driver.RunFrames(2);
    // The position given to Box is the centre, so the slider runs from 440 to 640. A press at 590
    // is 150 / 200 = 0.75 of the way, which gives 0.1 + 1.9 x 0.75 = 1.525.
    EXPECT_NEAR(slider->value(), 0.1f + 1.9f * 0.75f, 1e-5);
    slider->interactable = false;
    // The left end, which would set 0.1 if the slider still reacted.
    script.Tap({440, 500});
    driver.RunFrames(2);
    EXPECT_NEAR(slider->value(), 0.1f + 1.9f * 0.75f, 1e-5);
}

TEST_F(ControlsTest, ToggleFlipsOnClick) {
    auto* toggle = Box(&driver.canvas(), "toggle", {100, 100}, {50, 50})->AddComponent<Toggle>();
    std::vector<bool> states;
    toggle->onValueChanged.Add([&states](bool on) { states.push_back(on); });
    script.Tap({100, 100});
    driver.RunFrames(2);
    toggle->SetIsOnWithoutNotify(true);
    script.Tap({100, 100});
    driver.RunFrames(2);
    // The toggle starts switched on, so the first tap reports false. The silent change back to
    // true adds no entry, and the second tap reports false again.
    EXPECT_EQ(states, (std::vector<bool>{false, false}));
}

TEST(BindingTest, CallsInOrderAndSurvivesChangesDuringACall) {
    Binding<int> binding;
    std::vector<std::string> calls;
    binding.Add([&](int v) { calls.push_back("a" + std::to_string(v)); });
    int second = binding.Add([&](int v) {
        calls.push_back("b" + std::to_string(v));
        // Clearing inside a call affects later rounds, not the running one: c still gets 1, and
        // Invoke(2) reaches nobody.
        binding.Clear();
    });
    binding.Add([&](int v) { calls.push_back("c" + std::to_string(v)); });
    binding.Invoke(1);
    binding.Invoke(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1"}));
    // The id is no longer in the list after Clear, and removing it again must do no harm.
    binding.Remove(second);
    EXPECT_EQ(binding.count(), 0u);
}

// Records what it is asked to do.
class Target : public engine::Component {
public:
    std::vector<std::string> calls;
    void Pick(bool target) { calls.push_back(target ? "target" : "content"); }
    void Post() { calls.push_back("post"); }
};

TEST_F(ControlsTest, BoundCallsReachTheTargetWhileItExistsAndDropTheEventArguments) {
    engine::SceneObject* o = driver.canvas().CreateChild("target");
    Target* target = o->AddComponent<Target>();
    Binding<const std::string&> edited;
    Binding<> clicked;
    // Post takes no parameters, so the string the event passes is dropped.
    edited.Add(Bind(target, &Target::Post));
    // The false is fixed at binding time and becomes the argument of Pick, which logs "content". A
    // handle is accepted as well as a plain pointer.
    clicked.Add(Bind(engine::Handle<Target>(target), &Target::Pick, false));
    edited.Invoke("typed text");
    clicked.Invoke();
    EXPECT_EQ(target->calls, (std::vector<std::string>{"post", "content"}));

    driver.engine().Destroy(o);
    // Gives the destruction a frame to take effect. From here on `target` must not be
    // dereferenced; only the bindings may be used.
    driver.RunFrame();
    edited.Invoke("after");  // the target is gone: nothing is called, nothing crashes
    clicked.Invoke();
}

TEST(LabelTest, PlainTextDropsKnownMarkupOnlyWhenRichTextIsOn) {
    Label label;
    // Holds two known tag pairs and a "<" that opens no tag, which has to stay in the text even
    // with richText on.
    label.text = "<b>Успех</b> <color=#ff0000>5</color> a<c";
    EXPECT_EQ(label.plainText(), label.text);
    label.richText = true;
    EXPECT_EQ(label.plainText(), "Успех 5 a<c");
}

}  // namespace
}  // namespace arcon::ui
