// The map of the report page in headless Chromium, in a window 800 pixels wide: on the example
// model every element is drawn inside the map's frame, which lies whole in the window, the river
// and the outlet over it, the coordinates, north arrow and scale bar with it, one colour scale at
// a time, and the tabs change the colours without a script of the page's own; at 100,000 elements
// the page stays under 10 MB, loads in under 5 s and its images decode. A probe script, added to a
// copy of the page, measures the drawn map once the page has loaded and writes what it found into
// the DOM.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "report_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using report_test::ProgramResult;
using report_test::run_program;
using report_test::TempDir;

const char* const kMapProbe = R"(<script>
window.addEventListener('load', () => {
  const loaded = performance.now();
  const map = document.querySelector('.map');
  const frame = map.querySelector('.map-frame').getBoundingClientRect();
  const inside = (r) => r.width + r.height > 0 && r.left >= frame.left - 1 &&
      r.top >= frame.top - 1 && r.right <= frame.right + 1 && r.bottom <= frame.bottom + 1;
  const shown = (selector) => [...map.querySelectorAll(selector)]
      .filter((e) => getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > 0)
      .map((e) => e.getAttribute('class')).join('|');
  const fills = () => [...map.querySelectorAll('.map-mesh path')]
      .map((p) => getComputedStyle(p).fill).join(';');
  // The image on view, drawn on a canvas: opaque in the frame's middle, clear in its corner.
  const image = () => {
    const img = [...map.querySelectorAll('img.map-raster')]
        .find((i) => getComputedStyle(i).display !== 'none');
    if (!img) return 'none';
    if (!img.complete || img.naturalWidth !== Number(img.getAttribute('width'))) return 'not decoded';
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const middle = context.getImageData(img.naturalWidth >> 1, img.naturalHeight >> 1, 1, 1).data[3];
    const corner = context.getImageData(1, 1, 1, 1).data[3];
    return 'middle ' + middle + ' corner ' + corner;
  };
  let drawn = 0;
  for (const p of map.querySelectorAll('.map-mesh path')) {
    const r = p.getBoundingClientRect();
    if (r.width > 0 && r.height > 0 && inside(r)) drawn++;
  }
  const river = map.querySelector('g.river');
  const outlet = map.querySelector('circle.outlet');
  const drawnInside = (selector) => [...map.querySelectorAll(selector)]
      .filter((e) => inside(e.getBoundingClientRect())).length;
  const result = {
    'loaded-ms': Math.round(loaded),
    'drawn': drawn,
    'river': river && inside(river.getBoundingClientRect()) ? 1 : 0,
    'outlet': outlet && inside(outlet.getBoundingClientRect()) ? 1 : 0,
    // The frame lies whole in the window, and so do the coordinates, north arrow and scale bar.
    'in-window': frame.left >= 0 && frame.right <= document.documentElement.clientWidth ? 1 : 0,
    'coordinates': drawnInside('.x-label') + ' ' + drawnInside('.y-label'),
    'north-arrow': drawnInside('.north-arrow'),
    'scale-bar': drawnInside('.scale-bar'),
    'legends-1': shown('.map-legend'),
    'images-1': shown('img.map-raster'),
    'image-1': image(),
  };
  const before = fills();
  document.getElementById('map-q2').checked = true;
  result['legends-2'] = shown('.map-legend');
  result['images-2'] = shown('img.map-raster');
  result['image-2'] = image();
  result['recoloured'] = before !== fills() ? 1 : 0;
  for (const [name, value] of Object.entries(result)) map.setAttribute('data-' + name, value);
});
</script>
)";

// The probe's findings: the data- attributes of the map's element in the dumped DOM.
std::map<std::string, std::string> map_findings(const std::string& dom) {
  const auto maps = report_test::tags_of_class(dom, "div", "map");
  if (maps.size() != 1) {
    ADD_FAILURE() << maps.size() << " maps on the page";
    return {};
  }
  return maps.front();
}

TEST(MapBrowser, EveryElementOfTheExampleIsDrawnAndTheTabsRecolourThem) {
  TempDir model;
  fs::copy(BASINPOST_EXAMPLE_DIR, model.path(), fs::copy_options::recursive);
  const ProgramResult post = run_program(BASINPOST_BINARY, {}, model.path(), "sh\n");
  ASSERT_EQ(post.status, 0) << post.err;
  const ProgramResult run = report_test::run_report_command(model.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string dom = report_test::chromium_dom(model, "report.html", kMapProbe);
  ASSERT_FALSE(dom.empty());
  auto found = map_findings(dom);
  EXPECT_EQ(found["data-elements"], "40");
  EXPECT_EQ(found["data-drawn"], "40");
  EXPECT_EQ(found["data-river"], "1");
  EXPECT_EQ(found["data-outlet"], "1");
  EXPECT_EQ(found["data-legends-1"], "map-legend legend-q1");
  EXPECT_EQ(found["data-legends-2"], "map-legend legend-q2");
  EXPECT_EQ(found["data-recoloured"], "1");
  EXPECT_EQ(found["data-images-1"], "");
  EXPECT_EQ(found["data-in-window"], "1");
  EXPECT_EQ(found["data-north-arrow"], "1");
  EXPECT_EQ(found["data-scale-bar"], "1");
  const std::string coordinates = found["data-coordinates"];
  const std::size_t blank = coordinates.find(' ');
  ASSERT_NE(blank, std::string::npos);
  EXPECT_GE(std::stoi(coordinates.substr(0, blank)), 3) << coordinates;
  EXPECT_GE(std::stoi(coordinates.substr(blank + 1)), 3) << coordinates;
}

TEST(MapBrowser, AHundredThousandElementsLoadFastAsImages) {
  TempDir dir;
  report_test::write_report_files(dir, {1, 2, 3}, {1, 2, 3});
  report_test::write_grid_catchment(dir, 250, 200, 200);
  const ProgramResult run = report_test::run_report_command(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto size = fs::file_size(dir.path() / "report.html");
  EXPECT_LT(size, 10u << 20);
  double seconds = 0.0;
  const std::string dom = report_test::chromium_dom(dir, "report.html", kMapProbe, &seconds);
  ASSERT_FALSE(dom.empty());
  auto found = map_findings(dom);
  EXPECT_EQ(found["data-elements"], "100000");
  const int loaded_ms =
      std::stoi(found["data-loaded-ms"].empty() ? "99999" : found["data-loaded-ms"]);
  EXPECT_LT(loaded_ms, 5000);
  std::printf("100,000 elements: a page of %.2f MB, loaded in %d ms (the browser ran %.2f s)\n",
              static_cast<double>(size) / (1 << 20), loaded_ms, seconds);
  EXPECT_EQ(found["data-images-1"], "map-raster q1");
  EXPECT_EQ(found["data-image-1"], "middle 255 corner 0");
  EXPECT_EQ(found["data-images-2"], "map-raster q2");
  EXPECT_EQ(found["data-image-2"], "middle 255 corner 0");
  EXPECT_EQ(found["data-legends-2"], "map-legend legend-q2");
  EXPECT_EQ(found["data-river"], "1");
  EXPECT_EQ(found["data-outlet"], "1");
  EXPECT_EQ(found["data-in-window"], "1");
  // Nothing outside the page: the images are in it.
  EXPECT_EQ(dir.read("report.html").find("src=\"http"), std::string::npos);
}

}  // namespace
