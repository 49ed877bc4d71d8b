/*
 * Runs one frame through tracking and drawing, and turns the outcome into JSON. The tracker's
 * homography places both the reported corners and the drawn content, so a frame without one is
 * neither drawn on nor given corners.
 */
#include "viewer/viewer.h"

#include "platform/json/writer.h"

namespace arcon::viewer {

namespace {

void WriteQuad(json::Writer& w, const Quad& q) {
    w.BeginArray();
    for (const cv::Point2f& p : q) {
        w.BeginArray().Float(p.x).Float(p.y).EndArray();
    }
    w.EndArray();
}

}  // namespace

// The members are built in the order they are declared: content_ must come first, because the
// argument is empty after the move and the other two read from *content_.
Viewer::Viewer(ViewContent content)
    : content_(std::make_unique<ViewContent>(std::move(content))),
      tracker_(content_->targetPicture),
      renderer_(std::make_unique<ContentRenderer>(*content_)) {}

FrameReport Viewer::Process(cv::Mat& frame, double seconds) {
    FrameReport report;
    report.seconds = seconds;
    // Tracking comes before drawing, so the search sees this frame without the content drawn over
    // it.
    std::optional<cv::Matx33d> pose = tracker_.Update(frame);
    // Taken before the early return, so a report without a target also says what the tracker did.
    report.step = tracker_.lastStep();
    if (!pose) return report;
    report.found = true;
    report.pictureToFrame = *pose;
    report.corners = TargetCorners(content_->targetPicture.size(), *pose);
    report.drawn = renderer_->Draw(frame, *pose, seconds);
    return report;
}

std::string FrameReportJson(const ViewContent& content, const FrameReport& report, std::optional<int> frame) {
    json::Writer w;
    w.BeginObject();
    if (frame) w.Key("frame").Int(*frame).Key("seconds").Double(report.seconds);
    w.Key("target_id").String(content.targetId);
    w.Key("name").String(content.targetName);
    w.Key("found").Bool(report.found);
    w.Key("corners");
    // Corners are null when nothing was found, while the elements array is always written, if only
    // empty.
    if (report.found)
        WriteQuad(w, report.corners);
    else
        w.Null();
    w.Key("elements").BeginArray();
    for (const DrawnElement& e : report.drawn) {
        w.BeginObject().Key("kind").String(e.video ? std::string_view("video") : layouts::Info(e.kind).name);
        if (!e.link.empty()) w.Key("link").String(e.link);
        w.Key("quad");
        WriteQuad(w, e.quad);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.Take();
}

}  // namespace arcon::viewer
