/*
 * Builds the VWS tool screen in one pass: the root, the tool with its record, the labels and
 * buttons, the scrolling viewport, and last the list controller, which gets handles to what was
 * made before it. The buttons are then bound to the controller's commands. The returned struct
 * repeats those handles for the caller.
 */
#include "layouts/vws_tool_screen.h"

#include "layouts/screen_parts.h"
#include "layouts/tool_texts.h"
#include "platform/ui/bind.h"
#include "platform/ui/image.h"

namespace arcon::layouts {

namespace {

constexpr engine::Color kListColor{0.74f, 0.78f, 0.85f, 1};

ui::Label* Line(engine::SceneObject& parent, std::string name, float y, int size, std::string text = {}) {
    ui::Label* label = AddLabel(parent, std::move(name), {0, y}, {1000, 44}, std::move(text));
    label->fontSize = size;
    return label;
}

ui::Button* Control(engine::SceneObject& parent, std::string name, float x, float y, float width,
                    std::string caption) {
    ui::Button* b = AddButton(parent, std::move(name), {x, y}, {width, 76}, std::move(caption));
    // The caption is looked up among inactive children too, since the screen may be built
    // inactive.
    if (auto* label = b->gameObject().GetComponentInChildren<ui::Label>(engine::IncludeInactive::Yes)) {
        label->fontSize = 26;
        label->alignment = ui::TextAlignment::MiddleCenter;
    }
    return b;
}

}  // namespace

VwsToolScreen VwsToolScreen::Build(engine::SceneObject& parent, const VwsConnection& connection,
                                   bool active) {
    EnsureEventSystem(parent.engine());
    VwsToolScreen s;
    engine::SceneObject* root = Place(parent, "VwsToolScreen", {0, 0}, {1080, 1920});
    // Done before any component is added, so that on a hidden screen the list's Setup, and with it
    // the first request, waits until it is shown.
    if (!active) root->SetActive(false);
    s.root = root;

    auto* tools = root->AddComponent<vws::VuforiaTools>();
    tools->SetUrl(connection.url);
    std::optional<std::string> recordError;
    std::string recordReason;
    if (auto record = vws::VuforiaToolsConfiguration::Load(connection.accessKey, connection.secretKey)) {
        tools->vtc = std::move(*record);
    } else {
        // A record that cannot be read does not stop the screen: the keys are taken from the
        // connection so that listing and deleting can go on, while recordError keeps the
        // statistics commands from writing over the file.
        recordError = record.error().message;
        recordReason = ToolReason(record.error());
        tools->vtc.accessKey = connection.accessKey;
        tools->vtc.secretKey = connection.secretKey;
    }
    s.tools = tools;

    s.databaseLabel = Line(*root, "Database", 730, 28);
    s.progressLabel = Line(*root, "Progress", 680, 26,
                           recordError ? "Запись инструмента не прочитана: " + recordReason : "");
    s.refreshButton = Control(*root, "Refresh", -350, 590, 300, "Обновить");
    s.saveStatisticsButton = Control(*root, "SaveStatistics", 0, 590, 360, "Сохранить статистику");
    s.exportButton = Control(*root, "ExportCsv", 350, 590, 300, "Экспорт CSV");
    s.saveFileLabel = Line(*root, "SaveFile", 515, 20);
    s.csvLabel = Line(*root, "CsvFile", 480, 20);
    s.transposeCsvLabel = Line(*root, "TransposeCsvFile", 445, 20);

    // The list: a viewport over rows that scroll vertically.
    engine::SceneObject* view = Place(*root, "TargetList", {0, -250}, {1020, 1340});
    view->AddComponent<ui::Image>()->color = kListColor;
    auto* scroll = view->AddComponent<ui::ScrollView>();
    scroll->horizontal = false;
    scroll->movementType = ui::MovementType::Clamped;
    engine::SceneObject* content = view->CreateChild("Content");
    // The content hangs from the top edge across the full width of the viewport, with no height of
    // its own; LayOut sets the height as rows come.
    auto& ct = content->transform();
    ct.anchorMin = {0, 1};
    ct.anchorMax = {1, 1};
    ct.pivot = {0.5f, 1};
    ct.sizeDelta = {0, 0};
    ct.anchoredPosition = {0, -4};
    scroll->content = content;
    s.scrollView = scroll;

    auto* list = root->AddComponent<VwsTargetList>();
    list->tools = tools;
    list->databaseLabel = s.databaseLabel;
    list->progressLabel = s.progressLabel;
    list->saveFileLabel = s.saveFileLabel;
    list->csvLabel = s.csvLabel;
    list->transposeCsvLabel = s.transposeCsvLabel;
    list->listContent = content;
    list->recordError = recordError;
    s.list = list;

    // The buttons hold a handle, not a raw pointer, to a component that may be destroyed before
    // them.
    engine::Handle<VwsTargetList> h(list);
    s.refreshButton->onClick.Add(ui::Bind(h, &VwsTargetList::Refresh));
    s.saveStatisticsButton->onClick.Add(ui::Bind(h, &VwsTargetList::SaveStatistics));
    s.exportButton->onClick.Add(ui::Bind(h, &VwsTargetList::ExportStatistics));
    return s;
}

}  // namespace arcon::layouts
