/*
 * Drives the scene engine frame by frame through a headless driver and checks the order in which
 * things happen. Objects form a tree under the canvas; their components get set-up, updates and
 * destruction from the frame loop and own the coroutine tasks they start. A task runs at once to
 * its first wait and goes on inside later frames, so the tests count frames or advance time and
 * then read what was recorded. Destroyed objects last until the frame ends, and an error that ends
 * a task shows up in the captured log.
 */
#include "platform/engine/engine.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/animation_curve.h"
#include "platform/engine/background_job.h"
#include "platform/engine/debug_log.h"
#include "platform/engine/random.h"
#include "platform/headless/headless_driver.h"
#include "support/log_capture.h"

namespace arcon::engine {
namespace {

using LogCapture = test_support::LogCapture;

using Lines = std::vector<std::string>;

// Records the calls the engine makes, into a shared list.
class Recorder : public Component {
public:
    explicit Recorder(std::vector<std::string>* calls) : calls_(calls) {}
    // Assigned after AddComponent returns, which is in time because set-up waits for the next
    // frame.
    std::string label;

protected:
    void Setup() override { calls_->push_back("setup " + label); }
    void Update() override { calls_->push_back("update " + label); }
    void OnDestroyed() override { calls_->push_back("destroyed " + label); }

private:
    std::vector<std::string>* calls_;
};

class Worker : public Component {};

class EngineTest : public ::testing::Test {
protected:
    Lines calls;  // outlives the driver: components record their destruction into it
    headless::HeadlessDriver driver;
    Engine& engine = driver.engine();
    LogCapture log;
};

TEST_F(EngineTest, HandleBecomesNoneAtEndOfFrameWithChildren) {
    SceneObject* parent = driver.canvas().CreateChild("parent");
    SceneObject* child = parent->CreateChild("child");
    auto* worker = child->AddComponent<Worker>();
    Handle<SceneObject> parentHandle(parent);
    Handle<SceneObject> childHandle(child);
    Handle<Worker> workerHandle(worker);

    // Destroying the parent takes the child and its component along, and handles to them turn null
    // instead of dangling.
    engine.Destroy(parent);
    EXPECT_NE(parentHandle, nullptr) << "destruction waits for the end of the frame";
    driver.RunFrame();
    EXPECT_EQ(parentHandle, nullptr);
    EXPECT_EQ(childHandle, nullptr);
    EXPECT_EQ(workerHandle, nullptr);
    EXPECT_EQ(driver.canvas().childCount(), 0);
}

TEST_F(EngineTest, ActiveHierarchyAndFindByTag) {
    SceneObject* panel = driver.canvas().CreateChild("panel");
    SceneObject* item = panel->CreateChild("item");
    item->SetTag("Vk");
    EXPECT_EQ(engine.FindWithTag("Vk"), item);
    EXPECT_EQ(engine.Find("item"), item);

    panel->SetActive(false);
    EXPECT_TRUE(item->activeSelf());
    // The item's own flag stays set; the lookups by name and tag go by the whole chain of parents
    // and so skip it.
    EXPECT_FALSE(item->activeInHierarchy());
    EXPECT_EQ(engine.FindWithTag("Vk"), nullptr);
    EXPECT_EQ(engine.Find("item"), nullptr);

    panel->SetActive(true);
    SceneObject* second = panel->CreateChild("second");
    second->SetTag("Vk");
    EXPECT_EQ(engine.FindAllWithTag("Vk").size(), 2u);
}

TEST_F(EngineTest, SiblingOrderAndComponentsInChildren) {
    SceneObject* a = driver.canvas().CreateChild("a");
    SceneObject* b = driver.canvas().CreateChild("b");
    b->CreateChild("b1")->AddComponent<Worker>();
    a->SetAsLastSibling();
    EXPECT_EQ(driver.canvas().GetChild(1), a);
    EXPECT_NE(driver.canvas().GetComponentInChildren<Worker>(), nullptr);
    // b1 is active itself, but its parent is not, so the search misses its component unless
    // inactive objects are asked for.
    b->SetActive(false);
    EXPECT_EQ(driver.canvas().GetComponentInChildren<Worker>(), nullptr);
    EXPECT_NE(driver.canvas().GetComponentInChildren<Worker>(IncludeInactive::Yes), nullptr);
}

// Angles come back from 0 up to but not including 360: -90 becomes 270 and 450 becomes 90. The
// checks allow 1e-3 because the angles pass through float rotations.
TEST(MathTest, EulerAnglesNormalised) {
    struct Case {
        float in;
        float out;
    };
    for (Case c :
         {Case{-90, 270}, Case{0, 0}, Case{360, 0}, Case{450, 90}, Case{-30, 330}, Case{720.5f, 0.5f}}) {
        EXPECT_NEAR(Quaternion::Euler(0, 0, c.in).EulerAngles().z, c.out, 1e-3) << c.in;
        EXPECT_NEAR(NormalizeAngle(c.in), c.out, 1e-3) << c.in;
    }
    Vector3 e = Quaternion::Euler(10, 20, 30).EulerAngles();
    EXPECT_NEAR(e.x, 10, 1e-3);
    EXPECT_NEAR(e.y, 20, 1e-3);
    EXPECT_NEAR(e.z, 30, 1e-3);
}

TEST_F(EngineTest, WorldAndLocalRoundTripThroughRotatedScaledParent) {
    SceneObject* parent = driver.canvas().CreateChild("parent");
    parent->transform().anchoredPosition = {100, 50};
    parent->transform().localScale = {2, 2, 2};
    parent->transform().SetLocalEulerAngles({0, 0, 90});
    SceneObject* child = parent->CreateChild("child");
    child->transform().anchoredPosition = {10, 0};

    // Canvas centre (540, 960) + (100, 50); the child's offset is turned 90 degrees and doubled.
    Vector3 world = child->transform().position();
    // The offset (10, 0) turns into (0, 10) and doubles to (0, 20): 540 + 100 + 0 = 640 and 960 +
    // 50 + 20 = 1030.
    EXPECT_NEAR(world.x, 640, 1e-3);
    EXPECT_NEAR(world.y, 1030, 1e-3);

    child->transform().SetPosition({300, 400, 0});
    Vector3 back = child->transform().position();
    EXPECT_NEAR(back.x, 300, 1e-3);
    EXPECT_NEAR(back.y, 400, 1e-3);

    // A world angle of 45 under a parent turned by 90 needs a local angle of -45, which reads as
    // 315.
    child->transform().SetRotation(Quaternion::Euler(0, 0, 45));
    EXPECT_NEAR(child->transform().localEulerAngles().z, 315, 1e-3);
    EXPECT_NEAR(child->transform().eulerAngles().z, 45, 1e-3);

    auto local = child->transform().ScreenPointToLocalPoint({300, 400});
    ASSERT_TRUE(local.has_value());
    EXPECT_NEAR(local->x, 0, 1e-3);
    EXPECT_NEAR(local->y, 0, 1e-3);
}

TEST_F(EngineTest, AnchoredPositionIsRelativeToAnchorsInParent) {
    SceneObject* area = driver.canvas().CreateChild("area");
    area->transform().SetSize({400, 200});
    SceneObject* item = area->CreateChild("item");
    item->transform().anchorMin = item->transform().anchorMax = {0, 0};  // bottom-left of the area
    item->transform().anchoredPosition = {12, -40};
    // The centred area spans 400 x 200, so its lower left corner is at (340, 860), and the offset
    // puts the item at (352, 820).
    EXPECT_NEAR(item->transform().position().x, 540 - 200 + 12, 1e-3);
    EXPECT_NEAR(item->transform().position().y, 960 - 100 - 40, 1e-3);
}

TEST_F(EngineTest, SetupOnceBeforeFirstUpdateWhenFirstActive) {
    SceneObject* a = driver.canvas().CreateChild("a");
    SceneObject* b = driver.canvas().CreateChild("b");
    b->SetActive(false);
    a->AddComponent<Recorder>(&calls)->label = "a";
    b->AddComponent<Recorder>(&calls)->label = "b";

    driver.RunFrames(2);
    EXPECT_EQ(calls, Lines({"setup a", "update a", "update a"}));

    calls.clear();
    b->SetActive(true);
    driver.RunFrame();
    // Set-up of b comes before the updates of that frame, even before the update of a, which
    // stands earlier in the tree.
    EXPECT_EQ(calls, Lines({"setup b", "update a", "update b"}));

    calls.clear();
    engine.Destroy(a);
    driver.RunFrame();
    EXPECT_EQ(calls, Lines({"update a", "update b", "destroyed a"}));
}

// A task that writes a mark after each wait, so tests read how far it has come.
Task Marks(std::vector<std::string>* marks) {
    marks->push_back("start");
    co_await NextFrame{};
    marks->push_back("next frame");
    co_await EndOfFrame{};
    marks->push_back("end of frame");
    co_await WaitSeconds{1.0};
    marks->push_back("game second");
    co_await WaitRealtime{2.0};
    marks->push_back("real seconds");
}

// The frame that ends the NextFrame wait also reaches EndOfFrame. After that, frames of 0.25 s
// make the game second last four frames and the two real seconds eight, so the checks stand one
// frame before each end and then at it.
TEST_F(EngineTest, WaitKindsResumeInOrder) {
    std::vector<std::string> marks;
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask(Marks(&marks));
    EXPECT_EQ(marks, Lines({"start"})) << "runs synchronously to its first wait";
    driver.RunFrame();
    EXPECT_EQ(marks.back(), "end of frame") << "next frame, then the end of the same frame";
    driver.SetFrameSeconds(0.25);
    driver.RunFrames(3);
    EXPECT_EQ(marks.back(), "end of frame");
    driver.RunFrame();
    EXPECT_EQ(marks.back(), "game second");
    driver.RunFrames(7);
    EXPECT_EQ(marks.back(), "game second");
    driver.RunFrame();
    EXPECT_EQ(marks.back(), "real seconds");
    EXPECT_EQ(w->RunningTaskCount(), 0);
}

Task WaitGame(bool* done, double seconds) {
    co_await WaitSeconds{seconds};
    *done = true;
}

Task WaitReal(bool* done, double seconds) {
    co_await WaitRealtime{seconds};
    *done = true;
}

// Time scale 0 stops the game clock but not the wall clock: after 1140 real seconds the one wait
// is over, while 600 further frames add nothing to the other. That one finishes once the scale is
// back at 1 and a game second has passed.
TEST_F(EngineTest, PausedTimeHoldsGameWaitsWhileWallClockWaitsComplete) {
    bool game = false;
    bool real = false;
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask(WaitGame(&game, 1));
    w->StartTask(WaitReal(&real, 1140));
    engine.SetTimeScale(0);
    driver.AdvanceRealtime(1140);
    driver.RunFrame();
    EXPECT_TRUE(real);
    EXPECT_FALSE(game);
    EXPECT_EQ(engine.deltaTime(), 0);
    driver.RunFrames(600);
    EXPECT_FALSE(game);
    engine.SetTimeScale(1);
    driver.RunSeconds(1);
    EXPECT_TRUE(game);
}

// A type with an IsDone method can be awaited like the built-in waits. Each condition is set
// between frames and seen in the next one.
TEST_F(EngineTest, WaitUntilAndDoneReportingAwaitables) {
    struct Exchange {
        bool done = false;
        bool IsDone() const { return done; }
    } exchange;
    bool flag = false;
    int stage = 0;
    // The lambda captures nothing and takes pointers as parameters, since parameters are kept in
    // the coroutine's frame while captures live in the lambda object.
    auto body = [](bool* f, Exchange* ex, int* s) -> Task {
        co_await WaitUntil{[f] { return *f; }};
        *s = 1;
        co_await *ex;
        *s = 2;
    };
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask(body(&flag, &exchange, &stage));
    driver.RunFrames(3);
    EXPECT_EQ(stage, 0);
    flag = true;
    driver.RunFrame();
    EXPECT_EQ(stage, 1);
    exchange.done = true;
    driver.RunFrame();
    EXPECT_EQ(stage, 2);
}

// Frames go on while a task awaits work on another thread; the task resumes with its result once it is
// done, and an exception of the work ends the awaiting task as any other error would.
TEST_F(EngineTest, BackgroundJobsRunWhileFramesGoOn) {
    std::atomic<bool> release{false};
    std::string got;
    auto body = [](std::atomic<bool>* gate, std::string* out) -> Task {
        BackgroundJob<std::string> job([gate] {
            while (!gate->load()) std::this_thread::yield();
            return std::string("done");
        });
        co_await job;
        *out = job.Take();
    };
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask(body(&release, &got));
    const uint64_t before = engine.frameCount();
    // The gate is still closed, so the job is certainly unfinished while these five frames run; a
    // wait that blocked the loop would hang here.
    driver.RunFrames(5);
    EXPECT_EQ(engine.frameCount(), before + 5);
    EXPECT_EQ(got, "");
    release = true;
    // The worker thread ends when the system gets to it: frames run until then, for 10 s at most.
    auto runUntil = [this](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) driver.RunFrame();
    };
    runUntil([&got] { return !got.empty(); });
    EXPECT_EQ(got, "done");

    bool after = false;
    // The lambda is a temporary that dies at the end of this statement while its task is still
    // waiting, so the flag comes in as a parameter and not as a capture.
    w->StartTask([](bool* reached) -> Task {
        BackgroundJob<int> job([]() -> int { throw std::runtime_error("worker broke"); });
        co_await job;
        (void)job.Take();
        *reached = true;
    }(&after));
    runUntil([this] { return !log.lines.empty(); });
    // The worker's exception comes out in the task itself, which therefore never reaches the
    // assignment.
    EXPECT_FALSE(after);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("worker broke"), std::string::npos) << log.lines[0];
}

Task Child(std::vector<std::string>* marks) {
    marks->push_back("child start");
    co_await NextFrame{};
    marks->push_back("child end");
}

// Awaits a child twice and then throws, so the error comes in a later frame and not inside
// StartTask.
Task Parent(std::vector<std::string>* marks) {
    co_await Child(marks);
    marks->push_back("parent after child");
    co_await Child(marks);
    throw std::runtime_error("boom");
}

TEST_F(EngineTest, NestedTasksAndAnErrorEndingATask) {
    std::vector<std::string> marks;
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask(Parent(&marks));
    EXPECT_EQ(marks, Lines({"child start"}));
    driver.RunFrame();
    // One frame ends the first child, lets the parent go on and runs the second child to its wait;
    // no frame is lost between them.
    EXPECT_EQ(marks, Lines({"child start", "child end", "parent after child", "child start"}));
    driver.RunFrame();
    EXPECT_EQ(marks.back(), "child end");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Task ended by an error: boom");
    EXPECT_EQ(w->RunningTaskCount(), 0);
}

// A stage that waits a frame before handing back its value, so the value crosses a suspension.
TaskOf<int> Doubled(int v, std::vector<std::string>* marks) {
    marks->push_back("doubling " + std::to_string(v));
    co_await NextFrame{};
    co_return v * 2;
}

// Feeds the first result into the second stage: 1 gives 2, then 2 gives 4, which makes "2,4". Each
// stage costs one frame.
TaskOf<std::string> Described(std::vector<std::string>* marks) {
    const int a = co_await Doubled(1, marks);
    const int b = co_await Doubled(a, marks);
    co_return std::to_string(a) + "," + std::to_string(b);
}

// Waits before throwing, so the error has to travel from a resumed task to the one awaiting it.
TaskOf<int> Failing() {
    co_await NextFrame{};
    throw std::runtime_error("stage failed");
}

TEST_F(EngineTest, ValueTasksHandTheirResultsUpTheChain) {
    std::vector<std::string> marks;
    std::string result;
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask([](std::vector<std::string>* m, std::string* out) -> Task {
        *out = co_await Described(m);
        m->push_back("got " + *out);
    }(&marks, &result));
    EXPECT_EQ(marks, Lines({"doubling 1"}));
    driver.RunFrame();
    EXPECT_EQ(marks, Lines({"doubling 1", "doubling 2"})) << "the inner stage waits a frame of its own";
    EXPECT_TRUE(result.empty());
    driver.RunFrame();
    EXPECT_EQ(result, "2,4");
    EXPECT_EQ(marks.back(), "got 2,4");
    EXPECT_EQ(w->RunningTaskCount(), 0);
}

// An error caught by the awaiting task stops there and leaves no log line, unlike the one from
// Parent, which nothing catches.
TEST_F(EngineTest, AnErrorInAValueTaskReachesTheAwaitingTask) {
    bool caught = false;
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask([](bool* c) -> Task {
        try {
            (void)co_await Failing();
        } catch (const std::runtime_error& e) {
            *c = std::string(e.what()) == "stage failed";
        }
    }(&caught));
    driver.RunFrame();
    EXPECT_TRUE(caught);
    EXPECT_TRUE(log.lines.empty()) << "the awaiting task handled the error";
}

// Counts before it waits, so n is 1 as soon as the task starts and grows by 1 each time it is
// resumed. It never ends by itself.
Task Counter(int* n) {
    while (true) {
        ++*n;
        co_await NextFrame{};
    }
}

// One count at the start and two from the frames give 3; the three frames after the stop add
// nothing.
TEST_F(EngineTest, StopAllEndsEveryTaskOfTheComponent) {
    int a = 0;
    int b = 0;
    auto* w = driver.canvas().CreateChild("w")->AddComponent<Worker>();
    w->StartTask(Counter(&a));
    w->StartTask(Counter(&b));
    driver.RunFrames(2);
    EXPECT_EQ(w->RunningTaskCount(), 2);
    w->StopAllTasks();
    driver.RunFrames(3);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(w->RunningTaskCount(), 0);
}

TEST_F(EngineTest, TaskOfInactiveObjectIsNotResumedAfterReactivation) {
    int n = 0;
    SceneObject* parent = driver.canvas().CreateChild("parent");
    auto* w = parent->CreateChild("w")->AddComponent<Worker>();
    w->StartTask(Counter(&n));
    driver.RunFrame();
    EXPECT_EQ(n, 2);
    // Going inactive ends the task for good, even when the parent is active again before a frame
    // has run.
    parent->SetActive(false);
    parent->SetActive(true);
    driver.RunFrames(3);
    EXPECT_EQ(n, 2);

    parent->SetActive(false);
    w->StartTask(Counter(&n));
    EXPECT_EQ(n, 2) << "a task does not start on an inactive object";
}

TEST_F(EngineTest, TaskOfDestroyedComponentIsNotResumed) {
    int n = 0;
    SceneObject* o = driver.canvas().CreateChild("o");
    o->AddComponent<Worker>()->StartTask(Counter(&n));
    engine.Destroy(o);
    driver.RunFrames(3);
    EXPECT_EQ(n, 2) << "resumed in the frame of the destruction, never after";
}

TEST(EngineSupportTest, EaseInOutCurveAndRandomRange) {
    AnimationCurve curve = AnimationCurve::EaseInOut(0, 0, 1, 1);
    EXPECT_FLOAT_EQ(curve.Evaluate(0), 0);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(curve.Evaluate(1), 1);
    // At 0.1 the curve lies below the straight line, which is its slow start; past the last key it
    // holds its end value.
    EXPECT_LT(curve.Evaluate(0.1f), 0.1f);
    EXPECT_FLOAT_EQ(curve.Evaluate(2), 1);

    // The same seed gives the same first value. The upper bound is exclusive, so 3 to 5 yields 3
    // or 4, and the empty range 5 to 5 returns its lower bound.
    Random::Seed(7);
    int first = Random::Range(0, 1000);
    Random::Seed(7);
    EXPECT_EQ(Random::Range(0, 1000), first);
    for (int i = 0; i < 100; ++i) {
        int v = Random::Range(3, 5);
        EXPECT_TRUE(v == 3 || v == 4);
    }
    EXPECT_EQ(Random::Range(5, 5), 5);
}

}  // namespace
}  // namespace arcon::engine
