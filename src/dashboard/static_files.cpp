/*
 * Carries the style sheet and the browser script of the pages inside the program and hands them
 * out by request path. Both are constant views of string literals, so a lookup reads no disk,
 * needs no lock and can run on several threads at once. The texts are tied to the page markup: the
 * style sheet finds elements mostly by tag and class, the script by class, id and data attribute.
 * Renaming one of these in the markup therefore needs the same change here.
 */
#include "dashboard/static_files.h"

namespace arcon::dashboard {

namespace {

// The shared colours are set once in :root and read through var(), though several rules also use
// fixed ones. Order matters where selectors weigh the same: the 560-pixel width for
// section.confirm and section.problem has to follow the shared 440-pixel rule, and the block for
// narrow screens has to stay last, or dl.facts would keep its 220-pixel label column on a phone. A
// danger button in form.inline stays solid red on hover because that selector outweighs
// .button.danger:hover.
constexpr std::string_view kStyle = R"css(
:root {
  --ink: #1d2433; --muted: #667085; --line: #e4e7ec; --bg: #f5f7fa; --card: #ffffff;
  --accent: #2f5bea; --accent-ink: #ffffff; --danger: #c4320a; --ok: #067647; --warn: #b54708;
  font-family: "DejaVu Sans", "Noto Sans", "Liberation Sans", Arial, sans-serif;
  color: var(--ink); background: var(--bg); font-size: 15px; line-height: 1.45;
}
* { box-sizing: border-box; }
body { margin: 0; }
a { color: var(--accent); text-decoration: none; }
a:hover { text-decoration: underline; }
header { display: flex; align-items: center; gap: 28px; padding: 12px 32px; background: #111a33; color: #fff; }
header .brand { color: #fff; font-weight: 700; font-size: 18px; letter-spacing: .02em; }
header .brand span { font-weight: 400; color: #aab4d4; margin-left: 6px; font-size: 14px; }
nav.main { display: flex; gap: 4px; flex: 1; }
nav.main a { color: #d0d6ea; padding: 6px 12px; border-radius: 6px; }
nav.main a.current, nav.main a:hover { background: #24315c; color: #fff; text-decoration: none; }
.who { display: flex; align-items: center; gap: 12px; color: #aab4d4; }
main { max-width: 1120px; margin: 0 auto; padding: 28px 32px 60px; }
h1 { font-size: 26px; margin: 0 0 18px; }
h2 { font-size: 18px; margin: 28px 0 12px; }
.muted { color: var(--muted); }
.error { color: var(--danger); }
.ok { color: var(--ok); }
.notice { background: #ecfdf3; border: 1px solid #abefc6; color: var(--ok); padding: 10px 14px; border-radius: 8px; }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(190px, 1fr)); gap: 14px; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 10px; padding: 14px 16px; }
.card .label { color: var(--muted); font-size: 13px; }
.card .value { font-size: 24px; font-weight: 700; margin-top: 4px; overflow-wrap: anywhere; }
.actions { display: flex; flex-wrap: wrap; gap: 10px; align-items: center; margin: 8px 0; }
form.inline { display: inline; margin: 0; }
.button { display: inline-block; font: inherit; padding: 8px 16px; border-radius: 8px; border: 1px solid #cfd4dc;
  background: #fff; color: var(--ink); cursor: pointer; }
.button:hover { background: #f2f4f7; text-decoration: none; }
.button.primary { background: var(--accent); border-color: var(--accent); color: var(--accent-ink); }
.button.primary:hover { background: #2449c4; }
.button.danger { background: #fff; border-color: #f9c4ac; color: var(--danger); }
.button.danger:hover { background: #fef3ee; }
form.inline .button.danger { background: var(--danger); color: #fff; border-color: var(--danger); }
.button.small { padding: 4px 10px; font-size: 13px; }
header .button.small { background: transparent; color: #d0d6ea; border-color: #3a4770; }
.filters { display: flex; flex-wrap: wrap; gap: 8px; margin-bottom: 10px; }
input, select { font: inherit; padding: 7px 10px; border: 1px solid #cfd4dc; border-radius: 8px; background: #fff; }
input[type=search] { min-width: 280px; }
.table-wrap { overflow-x: auto; background: var(--card); border: 1px solid var(--line); border-radius: 10px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 9px 12px; border-bottom: 1px solid var(--line); white-space: nowrap; }
th { background: #f9fafb; font-size: 13px; }
th a { color: var(--ink); }
tr:last-child td { border-bottom: none; }
tbody tr:hover { background: #f9fafb; }
.num { text-align: right; font-variant-numeric: tabular-nums; }
.badge { display: inline-block; padding: 1px 9px; border-radius: 999px; font-size: 12.5px; background: #f2f4f7; color: #344054; }
.badge.success { background: #ecfdf3; color: var(--ok); }
.badge.processing { background: #fffaeb; color: var(--warn); }
.badge.failed { background: #fef3f2; color: var(--danger); }
.pager { display: flex; gap: 14px; align-items: center; margin-top: 14px; }
dl.facts { display: grid; grid-template-columns: 220px 1fr; gap: 6px 16px; background: var(--card);
  border: 1px solid var(--line); border-radius: 10px; padding: 16px 20px; margin: 0; }
dl.facts dt { color: var(--muted); }
img.thumb { max-width: 48px; max-height: 48px; vertical-align: middle; margin-right: 8px; border-radius: 4px; }
img.target-picture { max-width: 160px; max-height: 160px; border-radius: 6px; border: 1px solid var(--line); }
figure.preview-box { margin: 0 0 16px; }
img.preview { display: block; max-width: 100%; height: auto; border-radius: 6px; border: 1px solid var(--line); }
figure.preview-box figcaption { color: var(--muted); font-size: 0.9em; margin-top: 6px; }
ul.content-list { background: var(--card); border: 1px solid var(--line); border-radius: 8px; padding: 12px 32px; }
dl.facts dd { margin: 0; }
.crumbs { color: var(--muted); margin: 0 0 6px; }
.ranges { display: flex; gap: 6px; margin-bottom: 10px; }
.range { padding: 4px 12px; border: 1px solid #cfd4dc; border-radius: 999px; background: #fff; color: var(--ink); }
.range.current { background: var(--accent); border-color: var(--accent); color: #fff; }
figure.chart-box { margin: 0; background: var(--card); border: 1px solid var(--line); border-radius: 10px; padding: 12px; }
figure.chart-box figcaption { color: var(--muted); font-size: 13px; margin-top: 6px; }
svg.chart { width: 100%; height: auto; display: block; }
svg.chart .grid { stroke: #eaecf0; stroke-width: 1; }
svg.chart .axis { fill: #667085; font-size: 12px; }
svg.chart .bar { fill: var(--accent); }
svg.chart .bar:hover { fill: #1b3aa0; }
.chart-empty { color: var(--muted); text-align: center; margin: 0; padding: 56px 16px; }
form.rename { display: flex; gap: 10px; align-items: center; margin-top: 14px; }
form.rename input { min-width: 320px; }
section.login, section.confirm, section.problem { max-width: 440px; margin: 60px auto; background: var(--card);
  border: 1px solid var(--line); border-radius: 12px; padding: 28px 32px; }
section.confirm, section.problem { max-width: 560px; }
section.login form { display: flex; flex-direction: column; gap: 8px; }
section.login label { color: var(--muted); font-size: 13px; margin-top: 6px; }
section.login .button { margin-top: 14px; }
.job { background: var(--card); border: 1px solid var(--line); border-radius: 10px; padding: 14px 18px; margin-top: 16px; }
.job h2 { margin: 0 0 10px; font-size: 16px; }
progress { width: 100%; height: 14px; accent-color: var(--accent); }
code { font-family: "DejaVu Sans Mono", monospace; font-size: 13px; background: #f2f4f7; padding: 1px 6px; border-radius: 4px; }
a:focus-visible, .button:focus-visible, .range:focus-visible, input:focus-visible, select:focus-visible {
  outline: 2px solid var(--accent); outline-offset: 2px; }
header a:focus-visible, header .button:focus-visible { outline-color: #fff; }
@media (max-width: 640px) {
  header { flex-wrap: wrap; gap: 8px 16px; padding: 10px 16px; }
  header .brand span { display: none; }
  nav.main { order: 3; flex-basis: 100%; }
  .who { margin-left: auto; }
  main { padding: 20px 16px 40px; }
  input[type=search], form.rename input { min-width: 0; flex: 1 1 100%; }
  form.rename { flex-wrap: wrap; }
  dl.facts { grid-template-columns: 1fr; gap: 2px; }
  dl.facts dd { margin-bottom: 8px; }
  .ranges { flex-wrap: wrap; }
}
)css";

// Progress without reloading the page; everything else works without it.
constexpr std::string_view kScript = R"js(
(function () {
  // A target without a picture on the content server has no thumbnail: drop the empty image so that its
  // name lines up with the others.
  document.querySelectorAll('img.thumb').forEach(function (img) {
    if (img.complete && img.naturalWidth === 0 && img.getAttribute('src')) { img.remove(); return; }
    img.addEventListener('error', function () { img.remove(); });
  });
})();
(function () {
  var job = document.getElementById('job');
  if (!job || job.getAttribute('data-running') !== '1') return;
  var bar = document.getElementById('job-progress');
  var text = document.getElementById('job-text');
  function poll() {
    fetch('/api/job', {credentials: 'same-origin'}).then(function (r) { return r.json(); }).then(function (s) {
      if (!s.running) { window.location.reload(); return; }
      bar.max = Math.max(s.total, 1);
      bar.value = s.done;
      text.textContent = 'Получено сводок: ' + s.done + ' из ' + (s.total || '…');
      setTimeout(poll, 500);
    }).catch(function () { setTimeout(poll, 2000); });
  }
  setTimeout(poll, 300);
})();
)js";

}  // namespace

// Compares the whole path, case included, with fixed names: /static/app.js is found, while
// /static/App.js or /static/app.js/ is not. The path is never turned into a file name, so a new
// file has to be added twice, as a constant above and as a line here.
std::optional<StaticFile> FindStaticFile(std::string_view path) {
    // The type has to fit the text, since browsers ignore a style sheet served as another type to
    // a page in standards mode. The text itself is a raw literal: quotes and parentheses need no
    // escapes, and it runs up to the first closing parenthesis directly followed by css and a
    // quote.
    if (path == "/static/style.css") return StaticFile{"text/css; charset=utf-8", kStyle};
    // The script polls /api/job only while the job element has data-running set to 1, and expects
    // JSON with running, done and total. It asks first after 300 ms, then 500 ms after each answer
    // or 2 seconds after a failure; as the next request is set up only then, requests do not
    // overlap. When running turns false it reloads the page, which must then no longer carry
    // data-running 1, or it would keep reloading. A total of 0 shows as an ellipsis, with the
    // bar's maximum held at 1. The charset matters for the Russian progress text.
    if (path == "/static/app.js") return StaticFile{"text/javascript; charset=utf-8", kScript};
    // No error is made up here: the caller decides how to answer an unknown path.
    return std::nullopt;
}

}  // namespace arcon::dashboard
