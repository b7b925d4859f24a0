// The product sheet's 3D view in the real program (WebGL 2 under Xvfb): a
// module product's elements drawn from GLB files of an opened dataset folder
// whose names differ from the asked ones in letter case, the element chips,
// a broken file, and everything the viewer made freed when the sheet closes.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pages/order_entry_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;
using namespace shop;

// The fixture names itself as Suite, so the base templates are instantiated for this class alone.
// Both tests put the same watch script on the page and drive the product sheet of HDK-BRAVO. The
// second one counts live contexts instead of comparing totals, because contexts recorded earlier
// stay in the watch's list.
class ModuleViewerPage : public OrderEntrySuite<ModuleViewerPage> {};

// ---- the 3D view ----------------------------------------------------------------------------

// Counts what the page asks of WebGL 2 and collects policy violations;
// installed before the viewer first loads.
const char* kGlWatch = R"JS(
if (!window.__gl) {
  const gl = window.__gl = { buffers: new Set(), deleted: new Set(), pictures: new Set(), bound: null, contexts: [], violations: [], warnings: 0 };
  gl.left = () => [...gl.buffers, ...gl.pictures].filter((b) => !gl.deleted.has(b)).length;
  const P = WebGL2RenderingContext.prototype;
  const count = (name, on) => { const original = P[name]; P[name] = function (...args) { const r = original.apply(this, args); on(args, r); return r; }; };
  count('createBuffer', (a, r) => { if (r) gl.buffers.add(r); });
  count('deleteBuffer', (a) => { if (a[0]) gl.deleted.add(a[0]); });
  count('deleteTexture', (a) => { if (a[0]) gl.deleted.add(a[0]); });
  count('bindTexture', (a) => { gl.bound = a[1]; });
  // A texture filled from a picture is one the viewer loaded from a file.
  const picture = (v) => v && typeof v === 'object' && !ArrayBuffer.isView(v);
  count('texImage2D', (a) => { if (picture(a[a.length - 1]) && gl.bound) gl.pictures.add(gl.bound); });
  count('texSubImage2D', (a) => { if (picture(a[a.length - 1]) && gl.bound) gl.pictures.add(gl.bound); });
  const get_context = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) { const c = get_context.apply(this, args); if (c && args[0] === 'webgl2') gl.contexts.push(c); return c; };
  document.addEventListener('securitypolicyviolation', (e) => gl.violations.push(e.violatedDirective + ' ' + e.blockedURI));
  const warn = console.warn;
  console.warn = (...args) => { if (args[0] === 'configurator: GLB load failed') gl.warnings++; warn.apply(console, args); };
}
)JS";

TEST_F(ModuleViewerPage, TheViewerShowsTheProductsElementsAndFreesWhatItMade) {
  // The wrappers have to be in place before the sheet opens: a buffer or context made earlier
  // would be in none of the sets, and left() would report zero although something is still held.
  // Running the script again is harmless, since it does nothing once window.__gl exists.
  run(kGlWatch);
  // The status text alone is not enough to wait for, because a texture may be uploaded after it;
  // the second condition holds the script until a picture has reached WebGL.
  const json shown = step(
      "await open_sheet('HDK-BRAVO');"
      "await until(() => $('product-3d-status').textContent === 'Bravo Lux x2l/X3R' && __gl.pictures.size > 0);"
      "done([$('product-3d-section').hidden, $('product-3d-section').querySelector('h4').textContent,"
      " document.querySelectorAll('#product-3d canvas.cfg-canvas').length,"
      " [...document.querySelectorAll('#product-3d .cfg-chip')].map((c) => c.textContent),"
      " __gl.violations, __gl.contexts.length]);");
  // Of the elements only X2L has a spec row in the BRAVO model, so its chip carries a size and the
  // others show their bare code. The steps below unpack the chips in this order.
  EXPECT_EQ(shown, json::parse(R"([false,"Configure in 3D",1,["BAD","X2L · 160×95×80","X3R"],[],1])"))
      << "the textured element's picture was uploaded, and no policy was violated";

  // Both clicks happen in one go, without a wait between them, so the load of X2L is still open
  // when X3R is asked for.
  const json two_chips = step(
      "const [bad, x2l, x3r] = [...document.querySelectorAll('#product-3d .cfg-chip')];"
      "x2l.click(); x3r.click();"
      "await until(() => $('product-3d-status').textContent === 'X3R');"
      "done([x2l.dataset.active, x3r.dataset.active]);");
  EXPECT_EQ(two_chips, json::array({"false", "true"})) << "the chip clicked last is shown and marked";

  // The BAD file holds plain text, so it is found but cannot be parsed. The warning count is
  // compared with its value before the click, which keeps earlier failures out.
  const json garbage = step(
      "const [bad] = document.querySelectorAll('#product-3d .cfg-chip'); const before = __gl.warnings; bad.click();"
      "await until(() => __gl.warnings > before);"
      "done($('product-3d-status').textContent);");
  EXPECT_EQ(garbage, "3D unavailable for this configuration");

  // Waiting for the new warning as well as the status matters: with the status alone, the check
  // could end before the late failure of BAD had its chance to overwrite it.
  const json superseded = step(
      "const [bad, x2l] = document.querySelectorAll('#product-3d .cfg-chip'); const before = __gl.warnings;"
      "bad.click(); x2l.click();"
      "await until(() => __gl.warnings > before && $('product-3d-status').textContent === 'X2L · 160×95×80');"
      "done($('product-3d-status').textContent);");
  EXPECT_EQ(superseded, "X2L · 160×95×80") << "a failure that a newer load superseded writes no status";

  // Nothing is awaited after the click, so the release has to be finished inside the click itself.
  // The first two values show that buffers and pictures were made at all; without them, zero left
  // over would prove nothing.
  const json closed = step(
      "$('product-close-x').click();"
      "done([__gl.buffers.size > 0, __gl.pictures.size > 0, __gl.left(), __gl.contexts.every((c) => c.isContextLost()),"
      " document.querySelectorAll('#product-3d canvas').length, $('product-3d-section').hidden]);");
  EXPECT_EQ(closed, json::parse("[true,true,0,true,0,true]"))
      << "closing releases every buffer and texture, loses the context and removes the canvas";
}

TEST_F(ModuleViewerPage, ASheetClosedWhileItsViewerMountsLeavesNoViewer) {
  run(kGlWatch);
  // open_sheet() returns as soon as the dialog is open, so the first close comes while the viewer
  // may still be mounting. Afterwards one canvas and one live context may exist, those of the
  // second opening.
  const json reopened = step(
      "await open_sheet('HDK-BRAVO'); $('product-close-x').click();"
      "await open_sheet('HDK-BRAVO');"
      "await until(() => $('product-3d-status').textContent === 'Bravo Lux x2l/X3R');"
      "done([document.querySelectorAll('#product-3d canvas').length,"
      " __gl.contexts.filter((c) => !c.isContextLost()).length]);");
  EXPECT_EQ(reopened, json::array({1, 1}));
  // The two pauses, 50 ms apiece, give a mount that finishes late the time to show itself before
  // the count.
  const json after_close = step(
      "$('product-close-x').click(); await pause(); await pause();"
      "done([document.querySelectorAll('#product-3d canvas').length,"
      " __gl.contexts.filter((c) => !c.isContextLost()).length]);");
  EXPECT_EQ(after_close, json::array({0, 0}));
}

}  // namespace
}  // namespace brovask::test
