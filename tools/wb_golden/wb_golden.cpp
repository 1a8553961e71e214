// wb_golden [--write] [scene ...]: draws each golden scene with the page canvas on a surfaceless
// context and with cairo, prints how far they differ (off the anti-aliased edges, and on them),
// and with --write stores the canvas picture as the scene's golden when the two agree.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GlTestContext.h"
#include "GoldenScenes.h"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: wb_golden [--write] [SCENE...]\n"
                      "  Draws each golden scene (default: all) with the page canvas and with cairo\n"
                      "  and prints how far they differ; --write stores the canvas picture as the\n"
                      "  scene's golden when they agree.\n",
                      stdout) < 0;
  bool write = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0) write = true;
    else names.emplace_back(argv[i]);
  }
  if (names.empty())
    for (const auto& s : quira::test::goldenScenes()) names.push_back(s.name);
  quira::test::GlTestContext gl(256, 256);
  if (!gl.ok()) {
    std::fprintf(stderr, "wb_golden: no surfaceless GL context: %s\n", gl.why().c_str());
    return 2;
  }
  int failures = 0;
  for (const auto& name : names) {
    const auto* scene = quira::test::findGoldenScene(name);
    if (!scene) {
      std::fprintf(stderr, "wb_golden: no scene %s\n", name.c_str());
      ++failures;
      continue;
    }
    const auto ours = quira::test::renderWithCanvas(*scene, gl);
    const auto ref = quira::test::renderWithCairo(*scene);
    const auto [edges, flat] = quira::test::compareOffEdges(ref, ours, scene->width, scene->height);
    const bool agree = flat.over8 == 0;
    std::printf("%-24s off edges: %zu px, %zu over 8 (max %d) | edges: %zu px, %zu over 64 (max %d)  %s\n",
                name.c_str(), flat.pixels, flat.over8, flat.maxDiff, edges.pixels, edges.over64, edges.maxDiff,
                agree ? "agree" : "DISAGREE");
    if (!agree) {
      ++failures;
      continue;
    }
    if (write) {
      const std::string path = std::string(QEV_WB_GOLDEN_DIR) + "/" + name + ".png";
      if (!quira::test::writePng(path, ours, scene->width, scene->height)) {
        std::fprintf(stderr, "wb_golden: cannot write %s\n", path.c_str());
        ++failures;
      }
    }
  }
  return failures ? 1 : 0;
}
